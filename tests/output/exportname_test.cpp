// File and sheet names made from short names: always a bare name inside the working folder,
// always a sheet name a workbook accepts.
#include "output/exportname.h"

#include "operations/qtprint.h"

#include <gtest/gtest.h>

using namespace tarvo;

namespace {

// One short name with the two names expected from it. They are listed separately because files and
// sheets forbid different characters and only the sheet name is shortened.
struct NameCase {
    const char* name;
    QString corto;
    QString file;   // with ".xlsx"
    QString sheet;
};

class ExportNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExportNames, AreSafe)
{
    const NameCase& k = GetParam();
    EXPECT_EQ(exportFileName(k.corto, QStringLiteral(".xlsx")), k.file);
    EXPECT_EQ(excelSheetName(k.corto), k.sheet);
}

// Quotes, angle brackets, bars and control characters are replaced only in file names, square
// brackets only in sheet names. The sheet cut falls at 31 characters: in the emoji case 30 come
// before the emoji, which is kept whole although it takes two UTF-16 units. Apostrophes at the
// ends are dropped from sheet names, and a name of dots alone gets "table" in front.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportNames,
    ::testing::Values(
        NameCase{"plain", "3. ventas", "3. ventas.xlsx", "3. ventas"},
        NameCase{"separators", "1. ../../etc/x\\y", "1. .._.._etc_x_y.xlsx", "1. .._.._etc_x_y"},
        NameCase{"refused", "2. a:b*c?d\"e<f>g|h", "2. a_b_c_d_e_f_g_h.xlsx", "2. a_b_c_d\"e<f>g|h"},
        NameCase{"control", QStringLiteral("4. a\nb\tc"), "4. a_b_c.xlsx", QStringLiteral("4. a\nb\tc")},
        NameCase{"brackets", "5. [x]", "5. [x].xlsx", "5. _x_"},
        NameCase{"long", "12. abcdefghijklmnopqrstuvwxyz0123", "12. abcdefghijklmnopqrstuvwxyz0123.xlsx",
                 "12. abcdefghijklmnopqrstuvwxyz0"},
        NameCase{"emoji_not_split", QStringLiteral("1. abcdefghijklmnopqrstuvwxyz0😀x"),
                 QStringLiteral("1. abcdefghijklmnopqrstuvwxyz0😀x.xlsx"), QStringLiteral("1. abcdefghijklmnopqrstuvwxyz0😀")},
        NameCase{"apostrophes", "'q'", "'q'.xlsx", "q"},
        NameCase{"dots", "..", "table...xlsx", ".."},
        NameCase{"empty", "", "table.xlsx", "Sheet1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
