/*
 * Checks that a TempDir's folder takes files while the object lives and is gone once its scope
 * ends.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(TempDirTest, FolderExistsWhileHeldAndGoesWithIt) {
    std::filesystem::path kept;
    {
        tt::test::TempDir dir;
        kept = dir.path();
        tt::test::writeFile(dir / "a.bin", "abc");
        EXPECT_EQ(tt::test::readFile(dir / "a.bin"), "abc");
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}
