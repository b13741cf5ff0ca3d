/* Conversion rules of group 0010: the Patient module. */
#include "relation.h"

#include "relhelp.h"

// The rule macro supplies kGroup and kElement, so the body names only the header key and never
// repeats the tag.
I2D_DEFINE_RULE(f_Patient_s_Name_0010_0010) { return i2d_add_key_text(App, O, I, kGroup, kElement, "patient name"); }
I2D_DEFINE_RULE(f_Patient_ID_0010_0020) { return i2d_add_key_text(App, O, I, kGroup, kElement, "patient ID"); }

I2D_DEFINE_RULE(f_Patient_s_Birth_Date_0010_0030)
{
    return i2d_add_date(App, O, I, kGroup, kElement, "patient dob", 1);
}

// No header key is read here: the element is added without a value whatever the header holds.
I2D_DEFINE_RULE(f_Patient_s_Birth_Time_0010_0032) { return i2d_add_empty(App, O, kGroup, kElement); }

/* By the first character: M or F in either case, anything else O; no value: empty. */
I2D_DEFINE_RULE(f_Patient_s_Sex_0010_0040)
{
    char value[I2D_VALUESIZE];
    // The mapping below has no case for a missing value, so that is settled first; the element is
    // still added, only empty.
    if (!i2d_value(App, I, "patient sex", 0, value)) return i2d_add_empty(App, O, kGroup, kElement);
    // Only the first character counts: "female" gives F, and "unknown" gives O rather than an
    // empty element.
    const char *sex = (*value == 'M' || *value == 'm') ? "M" : (*value == 'F' || *value == 'f') ? "F" : "O";
    return i2d_add_text(App, O, kGroup, kElement, sex, nullptr);
}

I2D_EMPTY_RULE(f_Other_Patient_ID_0010_1000)
I2D_EMPTY_RULE(f_Other_Patient_Names_0010_1001)
I2D_EMPTY_RULE(f_Patient_s_Age_0010_1010)
I2D_EMPTY_RULE(f_Patient_s_Size_0010_1020)
I2D_EMPTY_RULE(f_Patient_s_Weight_0010_1030)
I2D_EMPTY_RULE(f_Ethnic_Group_0010_2160)
I2D_EMPTY_RULE(f_Occupation_0010_2180)
I2D_EMPTY_RULE(f_Additional_Patient_s_History_0010_21B0)
I2D_EMPTY_RULE(f_Patient_Comments_0010_4000)
