// Fuzzes the reader of the format VYRK_FUZZ_FORMAT (its stream deserialize) and the
// round trip of what it reads; built once per format (fuzz/CMakeLists.txt).
#include "reader_target.hpp"

VYRK_READER_FUZZER(VYRK_FUZZ_FORMAT)
