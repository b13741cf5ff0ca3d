// Conversion rules of group 0010: the Patient module.
#include <gtest/gtest.h>

#include "convert.h"

namespace {

using convert::kHead;
using convert::RuleRow;
using std::nullopt;

// An expected value of kEmpty asks for an element that is present with zero length, as the rows
// named ...IsEmpty do when the header gives no usable value.
const std::string kEmpty;

class Rela0010 : public convert::Rules {};

// The expected text is the stored value with its padding. An 8-character name stays as it is and
// one of 7 gets a trailing space, since a DICOM value has an even length. The 64-character limit
// applies before that: 65 letters become 64 and a warning names the key and the length found. A
// birth date loses its colons, 1950:01:31 giving 19500131, while 0000:00:00 leaves the element
// empty and warns.
CONVERT_RULE_TABLE(
    Rela0010,
    RuleRow{"PatientName", f_Patient_s_Name_0010_0010, "patient name := Doe^Jane\n", 0x0010, 0x0010, "Doe^Jane",
            {}},
    RuleRow{"PatientNameOddPadded", f_Patient_s_Name_0010_0010, "patient name := Doe^Jo\n", 0x0010, 0x0010,
            "Doe^Jo", {}},
    RuleRow{"PatientNamePadded", f_Patient_s_Name_0010_0010, "patient name := Doe^Joe\n", 0x0010, 0x0010,
            "Doe^Joe ", {}},
    RuleRow{"PatientNameWithoutValueIsEmpty", f_Patient_s_Name_0010_0010, "", 0x0010, 0x0010, kEmpty, {}},
    RuleRow{"PatientNameCutToPN", f_Patient_s_Name_0010_0010, "patient name := " + std::string(65, 'N') + "\n",
            0x0010, 0x0010, std::string(64, 'N'),
            {"Warning: Patient's Name (0010,0010) cut to 64 characters: the value of Interfile key \"patient "
             "name\" has 65"}},
    RuleRow{"PatientID", f_Patient_ID_0010_0020, "patient ID := 12345\n", 0x0010, 0x0020, "12345 ", {}},
    RuleRow{"PatientIDWithoutValueIsEmpty", f_Patient_ID_0010_0020, "", 0x0010, 0x0020, kEmpty, {}},
    RuleRow{"PatientIDCutToLO", f_Patient_ID_0010_0020, "patient ID := " + std::string(80, '7') + "\n", 0x0010,
            0x0020, std::string(64, '7'),
            {"Warning: Patient ID (0010,0020) cut to 64 characters: the value of Interfile key \"patient ID\" "
             "has 80"}},
    RuleRow{"BirthDate", f_Patient_s_Birth_Date_0010_0030, "patient dob := 1950:01:31\n", 0x0010, 0x0030,
            "19500131", {}},
    RuleRow{"BirthDateWithoutValueIsEmpty", f_Patient_s_Birth_Date_0010_0030, "", 0x0010, 0x0030, kEmpty, {}},
    RuleRow{"BirthDateUnknownIsEmpty", f_Patient_s_Birth_Date_0010_0030, "patient dob := 0000:00:00\n", 0x0010,
            0x0030, kEmpty,
            {"Warning: Patient's Birth Date (0010,0030) left empty: \"0000:00:00\" of Interfile key \"patient "
             "dob\" is not a valid date"}},
    RuleRow{"BirthTimeEmpty", f_Patient_s_Birth_Time_0010_0032, "", 0x0010, 0x0032, kEmpty, {}},
    RuleRow{"SexFemale", f_Patient_s_Sex_0010_0040, "patient sex := female\n", 0x0010, 0x0040, "F ", {}},
    RuleRow{"SexF", f_Patient_s_Sex_0010_0040, "patient sex := F\n", 0x0010, 0x0040, "F ", {}},
    RuleRow{"SexMale", f_Patient_s_Sex_0010_0040, "patient sex := m\n", 0x0010, 0x0040, "M ", {}},
    RuleRow{"SexUnknownIsOther", f_Patient_s_Sex_0010_0040, "patient sex := U\n", 0x0010, 0x0040, "O ", {}},
    RuleRow{"SexWithoutValueIsEmpty", f_Patient_s_Sex_0010_0040, "", 0x0010, 0x0040, kEmpty, {}});

// Against the project's definition "patient sex" has the default Unknown, which is Other.
TEST_F(Rela0010, SexDefaultOfTheProjectDefinitionIsOther)
{
    // The header has no "patient sex" line, so the value can only come from the default in the
    // definition. The SexWithoutValueIsEmpty row, also without that line, expects an empty element
    // instead.
    header(std::string(kHead) + "!GENERAL DATA :=\n", true);
    EXPECT_EQ(run(f_Patient_s_Sex_0010_0040), 0);
    EXPECT_EQ(element(0x0010, 0x0040), "O ");
}

TEST_F(Rela0010, EmptyRulesTouchNothing)
{
    header(std::string(kHead) + "patient name := Doe\n");
    // The copy is compared byte by byte with V after the loop, so a rule that writes to some field
    // is caught without the fields being listed here.
    S_i2dvars before = V;
    // A rule that adds nothing still has to return 0, the result for success; -1 would mean
    // failure.
    for (i2d_rule rule : {f_Other_Patient_ID_0010_1000, f_Other_Patient_Names_0010_1001, f_Patient_s_Age_0010_1010,
                          f_Patient_s_Size_0010_1020, f_Patient_s_Weight_0010_1030, f_Ethnic_Group_0010_2160,
                          f_Occupation_0010_2180, f_Additional_Patient_s_History_0010_21B0,
                          f_Patient_Comments_0010_4000})
        EXPECT_EQ(run(rule), 0);
    EXPECT_TRUE(tags().empty());
    EXPECT_EQ(std::memcmp(&before, &V, sizeof V), 0);
}

}  // namespace
