// The table of -W's analyses: each with a name, a line of documentation and its tests, and
// only those that need nothing but the source running after a syntax error.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "warn/warn.h"

TEST(Analyses, EachNamedDocumentedAndTested) {
    ASSERT_GT(nanalyses, 0);
    for (int i = 1; i <= nanalyses; i++) {
        const analysis &a = analyses[i];
        SCOPED_TRACE(a.name);
        ASSERT_NE(a.name, nullptr);
        EXPECT_TRUE(std::strspn(a.name, "abcdefghijklmnopqrstuvwxyz") == std::strlen(a.name) &&
                    *a.name)
            << "a name is lower-case letters";
        EXPECT_GT(std::strlen(a.doc), 10u);
        EXPECT_NE(a.run, nullptr);
        EXPECT_NE(a.needs, 0);
        for (int j = 1; j < i; j++)
            EXPECT_STRNE(a.name, analyses[j].name) << "two analyses of one name";
        // After a syntax error the trees are unfinished: only the source may be read.
        if (a.aftererror != aeNONE) {
            EXPECT_EQ(a.needs, nSOURCE);
        }
        // Its folder of inline tests, a mistake and the nearest correct program.
        std::filesystem::path dir = std::filesystem::path(WARN_TESTS) / a.name;
        int sources = 0;
        if (std::filesystem::is_directory(dir))
            for (auto &e : std::filesystem::directory_iterator(dir))
                sources += e.path().extension() == ".src";
        EXPECT_GE(sources, 2) << dir << " holds the analysis's tests";
    }
}
