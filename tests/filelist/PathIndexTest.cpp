/*
 * Checks the index that tells whether a path is already listed, where insertion, lookup and
 * removal share one rule: only the case of A to Z is ignored.
 */
#include "filelist/PathIndex.h"

#include <gtest/gtest.h>

using tt::filelist::PathIndex;

TEST(PathIndexTest, DuplicatesDifferOnlyInTheCaseOfAsciiLetters) {
    PathIndex index;
    index.insert("/home/u/Report.pdf");
    index.insert("/home/u/Ärger.pdf");
    struct Case {
        const char *path;
        bool isNew;
    } cases[] = {
        {"/home/u/Report.pdf", false},
        {"/HOME/U/REPORT.PDF", false},
        {"/home/u/report.pdf", false},
        {"/home/u/./Report.pdf", true}, // no normalisation of "." parts
        {"/home/u//Report.pdf", true},
        {"/home/u/Report.pdf/", true},
        {"/home/u/ärger.pdf", true}, // non-ASCII letters keep their case
        {"/home/u/Ärger.pdf", false},
        {"/home/u/ÄRGER.PDF", false},
    };
    // "/home/u/ÄRGER.PDF" is a duplicate because Ä is the same in both and the remaining letters
    // fold.
    for (const auto &c : cases)
        EXPECT_EQ(index.is_new_path(c.path), c.isNew) << c.path;
}

TEST(PathIndexTest, FollowsRemovalsAndClear) {
    PathIndex index;
    index.insert("/a.pdf");
    index.insert("/b.pdf");
    // Removal folds case too, so this takes out "/a.pdf" and the size drops from 2 to 1.
    index.erase("/A.PDF");
    EXPECT_TRUE(index.is_new_path("/a.pdf"));
    EXPECT_FALSE(index.is_new_path("/b.pdf"));
    EXPECT_EQ(index.size(), 1u);
    index.erase("/never-listed.pdf");
    EXPECT_EQ(index.size(), 1u);
    index.clear();
    EXPECT_TRUE(index.is_new_path("/b.pdf"));
}
