// RKAP's pending settlement as a fuzz target (see pendencia_fuzz.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
