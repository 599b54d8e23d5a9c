// A shared library for the unloading tests.
extern "C" int kskap_modulo_teste() { return 42; }
