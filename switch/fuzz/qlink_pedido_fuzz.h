// The router stand-in's reader of client-library requests as a fuzz target (see
// qlink_pedido_fuzz.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
