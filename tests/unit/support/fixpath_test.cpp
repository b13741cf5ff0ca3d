// Turning the backslashes of a path into slashes.
#include <gtest/gtest.h>

#include "fixpath.h"

TEST(FixPath, BackslashesBecomeSlashesInPlace)
{
    char p[] = "C:\\dicom\\defs\\\\x.def";
    EXPECT_EQ(fixpath(p), p);
    EXPECT_STREQ(p, "C:/dicom/defs//x.def");
    char q[] = "already/fine";
    EXPECT_STREQ(fixpath(q), "already/fine");
    EXPECT_EQ(fixpath(nullptr), nullptr);
}
