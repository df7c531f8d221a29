/*
 * Runs one typed suite over three exception classes, so each of them must offer the same
 * constructors: a message alone, or a message with file and line. The cases cover the text that
 * what() joins from these parts, copies, and catching through the base class and std::exception.
 */
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "vyrk/exception.hpp"

using vyrk::factory_exception;
using vyrk::io_exception;
using vyrk::vyrk_exception;

template <typename E>
class ExceptionFamily : public ::testing::Test {};
typedef ::testing::Types<vyrk_exception, io_exception, factory_exception> family_types;
TYPED_TEST_SUITE(ExceptionFamily, family_types);

TYPED_TEST(ExceptionFamily, Texts) {
    EXPECT_STREQ(TypeParam("m", "f", 7).what(), "f:7: m");
    // The largest 32-bit unsigned line; held as a signed int it would print as -1.
    EXPECT_STREQ(TypeParam("msg", "/abs/x.cpp", 4294967295u).what(), "/abs/x.cpp:4294967295: msg");
    EXPECT_STREQ(TypeParam("plain").what(), "plain");
    EXPECT_STREQ(TypeParam("").what(), "");
    // Empty parts are not dropped: giving a file and line is enough to get the prefix.
    EXPECT_STREQ(TypeParam("", "", 0).what(), ":0: ");
}

TYPED_TEST(ExceptionFamily, CopiesKeepTheText) {
    TypeParam original("boom", "f.cpp", 12);
    TypeParam copy(original);
    EXPECT_STREQ(copy.what(), "f.cpp:12: boom");
    TypeParam assigned("other");
    assigned = original;
    EXPECT_STREQ(assigned.what(), original.what());
    EXPECT_NE(assigned.what(), original.what()) << "each copy holds its own text";
}

TYPED_TEST(ExceptionFamily, CaughtAsBaseAndStdException) {
    try {
        throw TypeParam("x");
    } catch (const vyrk_exception& e) {
        EXPECT_STREQ(e.what(), "x");
    }
    try {
        throw TypeParam("y");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "y");
    }
}
