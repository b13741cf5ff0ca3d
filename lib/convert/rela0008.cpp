/* Conversion rules of group 0008: SOP Common, study, series and equipment identification. */
#include "relation.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "log.h"
#include "relhelp.h"

namespace {

// Both messages go to log_abort, which ends the process. Their wording is quoted in i2dcomp.h, so
// the two places have to change together.
const char kImageTypeNotSpecified[] = "Image type not specified";
const char kModalityNotNM[] = "Modality not NM, OT or not specified";

// Ignores case but compares whole words, so "static" matches "Static" and "Static study" does not.
bool is(const char *value, const char *word)
{
    return strcasecmp(value, word) == 0;
}

/* The Image Type of "type of data" (and, for the tomographic kinds, "process status"); null when
   the header does not say which kind of study it holds. */
const char *image_type(S_AppData *App, INTERFILE *I)
{
    // A null status means that "process status" plays no part. The tomographic kinds need it:
    // "GSPECT" with "reconstructed" gives RECON GATED TOMO, while "GSPECT" with no status matches
    // no row and yields null. The third value in each text is the one NM_compile branches on, so
    // its spelling must match the names listed there. "Other" leaves it empty.
    static const struct {
        const char *type, *status, *image_type;
    } kinds[] = {
        {"Static", nullptr, "ORIGINAL\\PRIMARY\\STATIC\\EMISSION"},
        {"Dynamic", nullptr, "ORIGINAL\\PRIMARY\\DYNAMIC\\EMISSION"},
        {"Gated", nullptr, "ORIGINAL\\PRIMARY\\GATED\\EMISSION"},
        {"Tomographic", "Acquired", "ORIGINAL\\PRIMARY\\TOMO\\EMISSION"},
        {"Tomographic", "Reconstructed", "ORIGINAL\\PRIMARY\\RECON TOMO\\EMISSION"},
        {"GSPECT", "Acquired", "ORIGINAL\\PRIMARY\\GATED TOMO\\EMISSION"},
        {"GSPECT", "Reconstructed", "ORIGINAL\\PRIMARY\\RECON GATED TOMO\\EMISSION"},
        {"Other", nullptr, "DERIVED\\SECONDARY\\\\CAPTURED"},
    };
    char type[I2D_VALUESIZE], status[I2D_VALUESIZE];
    if (!i2d_value(App, I, "type of data", 0, type)) return nullptr;
    // The result is kept because status may be unset when the key is missing; has_status is tested
    // before status is compared.
    bool has_status = i2d_value(App, I, "process status", 0, status);
    for (const auto &k : kinds)
        if (is(type, k.type) && (!k.status || (has_status && is(status, k.status)))) return k.image_type;
    return nullptr;
}

/* Whether "imaging modality" begins with "nucmed" (either case); else the run ends. */
void check_modality(S_AppData *App, INTERFILE *I)
{
    // Only the first six characters count, so "NucMed" and longer values with that beginning pass.
    // A missing key is treated like a wrong one.
    char modality[I2D_VALUESIZE];
    if (!i2d_value(App, I, "imaging modality", 0, modality) || strncasecmp(modality, "nucmed", 6) != 0)
        log_abort(App ? App->log : nullptr, kModalityNotNM);
}

// Decides both Modality and SOP Class UID, so the two cannot disagree, and through Modality it
// also decides which rule set the driver runs. A missing "type of data" counts as not "Other"; the
// Image Type rule ends the process for such a header later.
bool secondary_capture(S_AppData *App, INTERFILE *I)
{
    char type[I2D_VALUESIZE];
    return i2d_value(App, I, "type of data", 0, type) && is(type, "Other");
}

// Reads the clock on each call. localtime_r fills the caller's structure and so avoids the shared
// buffer of localtime.
struct tm local_now()
{
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    return t;
}

/* The character repertoire of the texts that Specific Character Set governs (PS3.5 6.1.2.3: SH, LO,
   ST, LT, PN, UC, UT) anywhere in O: ASCII, UTF-8 or some other 8-bit set. */
enum class Repertoire { ascii, utf8, other };

// Visits every element, those in sequence items included, depth first and without recursion.
// Finding UTF-8 does not end the search, because a later text may still be invalid as UTF-8 and
// one such text decides the result for the whole object.
Repertoire repertoire_of(const DicomObject *O)
{
    Repertoire r = Repertoire::ascii;
    const DicomObjectElement *e = O->root ? O->root->first : nullptr;
    while (e) {
        const DicomElement &d = e->elem;
        bool text = d.XVRType == EVR_SH || d.XVRType == EVR_LO || d.XVRType == EVR_ST || d.XVRType == EVR_LT ||
                    d.XVRType == EVR_PN || d.XVRType == EVR_UC || d.XVRType == EVR_UT;
        // An element of undefined length has no byte count to loop over, so its own value is
        // skipped; its children are still visited below.
        if (text && d.PValueField && d.ValueLength != DO_UNDEFINED_LENGTH) {
            const char *v = reinterpret_cast<const char *>(d.PValueField);
            bool ascii = true;
            for (uint32_t i = 0; i < d.ValueLength && ascii; i++) ascii = static_cast<unsigned char>(v[i]) < 0x80;
            if (!ascii) {
                // Example: the bytes C3 A9 are valid UTF-8 and set utf8, whereas a lone E9 is not
                // and returns other at once, as no later text could change that.
                if (!i2d_utf8(v, d.ValueLength)) return Repertoire::other;
                r = Repertoire::utf8;
            }
        }
        // Children come before siblings. At the end of a list the walk climbs to the nearest
        // ancestor that has a next sibling and continues there. Climbing past the top level makes
        // e null, which ends the outer loop.
        if (e->first) {
            e = e->first;
            continue;
        }
        while (e && !e->next) e = e->parent;
        if (e) e = e->next;
    }
    return r;
}

} // namespace

/* Runs after every rule that adds a text. Texts of ASCII only need no Specific Character Set, and
   the object gets none; texts with other characters are UTF-8 (ISO_IR 192) when every one of
   them is valid UTF-8, else taken as Latin-1 (ISO_IR 100), the 8-bit set of most Interfile
   writers. */
I2D_DEFINE_RULE(f_Specific_Character_Set_0008_0005)
{
    Repertoire r = repertoire_of(O);
    if (r == Repertoire::ascii) return 0;
    // ASCII is a subset of both sets, so texts that hold only ASCII stay correct whichever one is
    // declared.
    const char *set = r == Repertoire::utf8 ? "ISO_IR 192" : "ISO_IR 100";
    log_messagef(App->log, LL_Info,
                 "Specific Character Set (0008,0005) %s: the texts hold characters outside ASCII%s", set,
                 r == Repertoire::utf8 ? ", all of them UTF-8" : " that are not UTF-8");
    return i2d_add_text(App, O, kGroup, kElement, set, nullptr);
}

I2D_DEFINE_RULE(f_Image_Type_0008_0008)
{
    // The result is one of the literals in the table, so it needs no release and stays valid. It
    // is not null at the add below, because log_abort does not return.
    const char *type = image_type(App, I);
    if (!type) log_abort(App ? App->log : nullptr, kImageTypeNotSpecified);
    return i2d_add_text(App, O, kGroup, kElement, type, nullptr);
}

I2D_DEFINE_RULE(f_Instance_Creation_Date_0008_0012)
{
    struct tm t = local_now();
    char date[40];
    // struct tm counts years from 1900 and months from 0: tm_year 100, tm_mon 0 and tm_mday 5 give
    // "20000105", the eight digits of a DICOM date.
    snprintf(date, sizeof date, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return i2d_add_text(App, O, kGroup, kElement, date, nullptr);
}

I2D_DEFINE_RULE(f_Instance_Creation_Time_0008_0013)
{
    struct tm t = local_now();
    char time[40];
    // The clock is read in whole seconds, so the fraction is a constant: 9:05:07 gives
    // "090507.00".
    snprintf(time, sizeof time, "%02d%02d%02d.00", t.tm_hour, t.tm_min, t.tm_sec);
    return i2d_add_text(App, O, kGroup, kElement, time, nullptr);
}

/* No value is written: the creator is not known. */
I2D_EMPTY_RULE(f_Instance_Creator_UID_0008_0014)

I2D_DEFINE_RULE(f_SOP_Class_UID_0008_0016)
{
    // The first UID is Secondary Capture Image Storage, the second Nuclear Medicine Image Storage.
    // Each must go with the rule set the driver chose, which holds because Modality comes from the
    // same test.
    check_modality(App, I);
    return i2d_add_uid(App, O, kGroup, kElement,
                       secondary_capture(App, I) ? "1.2.840.10008.5.1.4.1.1.7" : "1.2.840.10008.5.1.4.1.1.20");
}

// Level 7 is the bits 1, 2 and 4, so the UID ends in the series, acquisition and image numbers
// found in O. The rules for those three have to run first; a number not yet present would go in as
// 1.
I2D_DEFINE_RULE(f_SOP_Instance_UID_0008_0018) { return i2d_add_generated_uid(App, O, kGroup, kElement, 7, V->stamp); }

// The dates and times of study, series, acquisition and image come from just two header keys,
// "study date" and "study time". The last argument sets the study and image rules (1) apart from
// the series and acquisition rules (0).
I2D_DEFINE_RULE(f_Study_Date_0008_0020) { return i2d_add_date(App, O, I, kGroup, kElement, "study date", 1); }
I2D_DEFINE_RULE(f_Series_Date_0008_0021) { return i2d_add_date(App, O, I, kGroup, kElement, "study date", 0); }
I2D_DEFINE_RULE(f_Acquisition_Date_0008_0022) { return i2d_add_date(App, O, I, kGroup, kElement, "study date", 0); }
I2D_DEFINE_RULE(f_Image_Date_0008_0023) { return i2d_add_date(App, O, I, kGroup, kElement, "study date", 1); }
I2D_DEFINE_RULE(f_Study_Time_0008_0030) { return i2d_add_time(App, O, I, kGroup, kElement, "study time", 1); }
I2D_DEFINE_RULE(f_Series_Time_0008_0031) { return i2d_add_time(App, O, I, kGroup, kElement, "study time", 0); }
I2D_DEFINE_RULE(f_Acquisition_Time_0008_0032) { return i2d_add_time(App, O, I, kGroup, kElement, "study time", 0); }
I2D_DEFINE_RULE(f_Image_Time_0008_0033) { return i2d_add_time(App, O, I, kGroup, kElement, "study time", 1); }

// Added without a value because DICOM requires this attribute to be present in the study module
// even when it is unknown. The same holds for the Referring Physician's Name below.
I2D_DEFINE_RULE(f_Accession_Number_0008_0050) { return i2d_add_empty(App, O, kGroup, kElement); }

// The driver reads this value back from O to choose between NM_compile and SC_compile, so a new
// value here needs a matching branch there.
I2D_DEFINE_RULE(f_Modality_0008_0060)
{
    check_modality(App, I);
    return i2d_add_text(App, O, kGroup, kElement, secondary_capture(App, I) ? "OT" : "NM", nullptr);
}

// WSD is the DICOM term for an image that comes from a workstation.
I2D_DEFINE_RULE(f_Conversion_Type_0008_0064) { return i2d_add_text(App, O, kGroup, kElement, "WSD", nullptr); }

I2D_DEFINE_RULE(f_Manufacturer_0008_0070)
{
    return i2d_add_key_text(App, O, I, kGroup, kElement, "originating system");
}

I2D_DEFINE_RULE(f_Institution_Name_0008_0080)
{
    char value[I2D_VALUESIZE];
    // A header without this key is no error: the element is left out and the conversion goes on.
    if (!i2d_text(App, I, "original institution", 0, value)) return 0;
    return i2d_add_text(App, O, kGroup, kElement, value, "original institution");
}

I2D_EMPTY_RULE(f_Institution_Address_0008_0081)

I2D_DEFINE_RULE(f_Referring_Physician_s_Name_0008_0090) { return i2d_add_empty(App, O, kGroup, kElement); }

/* The code item rules copy what a caller handed over in V; no driver calls them. */
I2D_DEFINE_RULE(f_Code_Value_0008_0100) { return i2d_add_text(App, O, kGroup, kElement, V->d_Code_Value, nullptr); }

I2D_DEFINE_RULE(f_Coding_Scheme_Designator_0008_0102)
{
    return i2d_add_text(App, O, kGroup, kElement, V->d_Coding_Scheme_Designator, nullptr);
}

I2D_DEFINE_RULE(f_Code_Meaning_0008_0104)
{
    // A null or empty meaning leaves the element out and reports success.
    if (!V->d_Code_Meaning || !*V->d_Code_Meaning) return 0;
    return i2d_add_text(App, O, kGroup, kElement, V->d_Code_Meaning, nullptr);
}

// The module tables in i2dcomp.cpp refer to rules of this group by name, so one that is listed
// there cannot be removed here alone.
I2D_EMPTY_RULE(f_Station_Name_0008_1010)
I2D_EMPTY_RULE(f_Study_Description_0008_1030)
I2D_EMPTY_RULE(f_Series_Description_0008_103E)
I2D_EMPTY_RULE(f_Institutional_Department_Name_0008_1040)
I2D_EMPTY_RULE(f_Performing_Physicians__Name_0008_1050)
I2D_EMPTY_RULE(f_Name_of_Physician_s__Reading_Study_0008_1060)
I2D_EMPTY_RULE(f_Operators__Name_0008_1070)
I2D_EMPTY_RULE(f_Admitting_Diagnoses_Description_0008_1080)
I2D_EMPTY_RULE(f_Manufacturer_s_Model_Name_0008_1090)
I2D_EMPTY_RULE(f_Referenced_Study_Sequence_0008_1110)
I2D_EMPTY_RULE(f_Referenced_Study_Component_Sequence_0008_1111)
I2D_EMPTY_RULE(f_Referenced_Patient_Sequence_0008_1120)
I2D_EMPTY_RULE(f_Referenced_Overlay_Sequence_0008_1130)
I2D_EMPTY_RULE(f_Referenced_Image_Sequence_0008_1140)
I2D_EMPTY_RULE(f_Referenced_Curve_Sequence_0008_1145)
I2D_EMPTY_RULE(f_Referenced_SOP_Class_UID_0008_1150)
I2D_EMPTY_RULE(f_Referenced_SOP_Instance_UID_0008_1155)
I2D_EMPTY_RULE(f_Derivation_Description_0008_2111)
I2D_EMPTY_RULE(f_Source_Image_Sequence_0008_2112)
