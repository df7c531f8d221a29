// Fuzzes the simplexml reader (its stream deserialize) and the compact round trip of what it reads.
#include "reader_target.hpp"

VYRK_READER_FUZZER("simplexml")
