// The PDV request handler as a fuzz target (see pedido_fuzz.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Drops the frames the module sent to the driver so far.
void EsvaziaDriverFuzz();
