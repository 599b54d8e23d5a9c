// RKAP's reading of a day's files as a fuzz target (see rkap_log_fuzz.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
