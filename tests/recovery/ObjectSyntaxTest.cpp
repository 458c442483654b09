/*
 * Checks a table of whole object and trailer spans against ObjectSyntax::parses, which has to
 * refuse a span whose brackets or strings are left open, mismatched or malformed, yet must not be
 * misled by delimiters inside comments, strings and stream data.
 */
#include <gtest/gtest.h>

#include <string>

#include "recovery/ObjectSyntax.h"

namespace tt::test {
namespace {

using recovery::ObjectSyntax;

TEST(ObjectSyntaxTest, ObjectThatLeavesADelimiterOpenDoesNotParse) {
    const struct {
        const char *name;
        // In these literals \\) is two bytes, a backslash and a parenthesis. The escaped
        // parenthesis closes nothing, which is why the string in the row "string left open" runs
        // on to the end of its span.
        std::string span;
        bool parses;
    } cases[] = {
        {"nested values",
         "3 0 obj\n<< /A [1 2 <<>>] /B (x (y) \\) z) /C <41 42> /D <> >>\nendobj\n", true},
        {"a number", "5 0 obj\n42\nendobj\n", true},
        {"a comment that closes nothing", "5 0 obj\n<< /A 1 % note\n>>\nendobj\n", true},
        {"stream data is not looked at",
         "6 0 obj\n<< /Length 4 >>\nstream\n((<]\nendstream\nendobj\n", true},
        {"the word stream inside a string", "6 0 obj\n<< /T (a stream of) >>\nendobj\n", true},
        {"a trailer", "trailer\n<< /Root 1 0 R >>\n%%EOF\n", true},
        {"array left open", "3 0 obj\n<< /A << /B [ 1 2 >> >>\nendobj\n", false},
        {"dictionary left open", "3 0 obj\n<< /A << /B 1 >>\nendobj\n", false},
        {"string left open", "3 0 obj\n<< /A (unclosed \\) >>\nendobj\n", false},
        {"comment swallows the close", "3 0 obj\n<< /A 1 % >>\nendobj\n", false},
        {"hex string with a stray byte", "3 0 obj\n<< /A <4G> >>\nendobj\n", false},
        {"stray closing parenthesis", "3 0 obj\n<< /A 1 ) >>\nendobj\n", false},
        {"array closed as a dictionary", "3 0 obj\n[ 1 2 >>\nendobj\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ObjectSyntax::parses(c.span), c.parses) << c.name;
}

} // namespace
} // namespace tt::test
