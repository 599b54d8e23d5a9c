// ksKAP's bulk interface as a fuzz target (see dados_empresa_fuzz.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
