// Frame to grey picture: picture sizes, window choice, the mapping of 8- and 16-bit frames, the
// refused geometries, the image attributes read from an object, and the pictures of the fuzz seeds.
#include "greypic.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/framesnap_switches.h"
#include "common/files.h"
#include "gifread.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts from the defaults of init_PictureSettings, so a test sets only the switches it is about.
S_PictureSettings settings()
{
    S_PictureSettings s;
    init_PictureSettings(&s);
    return s;
}

// Everything not set here is zero: no window, no rescale, an empty photometric text. The high bit
// is tied to the stored bits, so 12 gives 11. A test that needs another pairing changes the field
// afterwards; stored = 0 would wrap the high bit to 65535.
S_ImageFields fields(uint16_t rows, uint16_t columns, uint16_t allocated, uint16_t stored, uint16_t pr = 0)
{
    S_ImageFields f;
    memset(&f, 0, sizeof f);
    f.rows = rows;
    f.columns = columns;
    f.bitsallocated = allocated;
    f.bitsstored = stored;
    f.highbit = static_cast<uint16_t>(stored - 1);
    f.pixelrepresentation = pr;
    f.samplesperpixel = 1;
    f.rescaleslope = 1.0;
    return f;
}

// Lays the values out as 16-bit words in the byte order of the host. Negative values wrap to two's
// complement, so -1 becomes 0xFFFF and -2000 becomes 63536, as signed pixels are stored.
Bytes frame16(const std::vector<int> &values)
{
    Bytes b(values.size() * 2);
    for (size_t i = 0; i < values.size(); i++) {
        uint16_t v = static_cast<uint16_t>(values[i]);
        memcpy(&b[2 * i], &v, 2);
    }
    return b;
}

struct SizeCase {
    const char *name;
    void (*set)(S_PictureSettings *);
    uint32_t rows, columns;
    int result;
    uint32_t xsize, ysize;
};

class GreypicSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GreypicSize, SizeFollowsTheSamplingSwitches)
{
    const SizeCase &c = GetParam();
    S_PictureSettings s = settings();
    c.set(&s);
    uint32_t x = 0, y = 0;
    ASSERT_EQ(PictureSize(&s, c.rows, c.columns, &x, &y), c.result);
    // A refused size promises nothing about x and y, so they are compared only on success.
    if (c.result == 0) {
        EXPECT_EQ(x, c.xsize);
        EXPECT_EQ(y, c.ysize);
    }
}

// In these setters a small x or y sets a picture size and a capital X or Y a sampling interval.
// Each sets the flag together with the number.
void none(S_PictureSettings *) {}
void x128(S_PictureSettings *s) { s->xsize_flag = 1, s->xsize = 128; }
void x1024(S_PictureSettings *s) { s->xsize_flag = 1, s->xsize = 1024; }
void x100y50(S_PictureSettings *s) { s->xsize_flag = s->ysize_flag = 1, s->xsize = 100, s->ysize = 50; }
void y200(S_PictureSettings *s) { s->ysize_flag = 1, s->ysize = 200; }
void X3(S_PictureSettings *s) { s->xsub_flag = 1, s->xsub = 3; }
void X2Y5(S_PictureSettings *s) { s->xsub_flag = s->ysub_flag = 1, s->xsub = 2, s->ysub = 5; }
void X1000(S_PictureSettings *s) { s->xsub_flag = 1, s->xsub = 1000; }
void Y7(S_PictureSettings *s) { s->ysub_flag = 1, s->ysub = 7; }
void x65535(S_PictureSettings *s) { s->xsize_flag = 1, s->xsize = 65535; }

// A missing dimension follows from the given one: width 128 of a 100 x 300 frame gives 128 * 100 /
// 300 = 42.7, so 43 rows. Intervals round up: 512 / 3 = 170.7 gives 171 and 64 / 5 = 12.8 gives
// 13. X1000 is lowered to the 48 columns, which leaves 1 column and 64 / 48, so 2 rows. In the
// last case the height would be 65535 * 65535 / 2, far beyond 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, GreypicSize,
    ::testing::Values(SizeCase{"FrameSize", none, 512, 512, 0, 512, 512},
                      SizeCase{"WidthKeepsAspect", x128, 512, 512, 0, 128, 128},
                      SizeCase{"WidthRoundsHeightUp", x128, 100, 300, 0, 128, 43},
                      SizeCase{"LargerThanTheFrame", x1024, 512, 512, 0, 1024, 1024},
                      SizeCase{"BothSizesWhateverTheAspect", x100y50, 512, 512, 0, 100, 50},
                      SizeCase{"HeightKeepsAspect", y200, 100, 300, 0, 600, 200},
                      SizeCase{"IntervalRoundsUp", X3, 512, 512, 0, 171, 171},
                      SizeCase{"TwoIntervals", X2Y5, 64, 64, 0, 32, 13},
                      SizeCase{"IntervalLoweredToColumns", X1000, 64, 48, 0, 1, 2},
                      SizeCase{"VerticalIntervalAlone", Y7, 64, 48, 0, 7, 10},
                      SizeCase{"NoRows", none, 0, 64, -1, 0, 0},
                      SizeCase{"NoColumns", none, 64, 0, -1, 0, 0},
                      SizeCase{"HeightBeyondGif", x65535, 65535, 2, -1, 0, 0}),
    [](const ::testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });

// The picture of a frame under settings s; the reason when it is refused.
struct Made {
    // Null means that the picture was made.
    const char *why;
    Bytes pic;
};

// Takes the same two steps as a caller: PictureSize first, then MakePicture into a buffer of just
// that size. A refused size comes back as the reason "size" with an empty picture.
Made make(const S_PictureSettings &s, const S_ImageFields &f, const Bytes &frame)
{
    uint32_t x = 0, y = 0;
    if (PictureSize(&s, f.rows, f.columns, &x, &y) != 0)
        return {"size", {}};
    // The fill value 0xEE makes a pixel that was never written stand out in the comparison.
    Made m{nullptr, Bytes(static_cast<size_t>(x) * y, 0xEE)};
    m.why = MakePicture(&s, &f, frame.data(), frame.size(), m.pic.data(), x, y);
    return m;
}

TEST(GreypicMap, EightBitFramesAreCopiedWhateverTheWindow)
{
    Bytes frame = {0, 1, 127, 128, 254, 255};
    S_ImageFields f = fields(2, 3, 8, 8);
    // The object's window and slope and the window from the switches would each change the values
    // if applied. The equal output shows that none of them is.
    f.windowcenter_flag = f.windowwidth_flag = 1;
    f.windowcenter = 10;
    f.windowwidth = 4;
    f.rescale_flag = 1;
    f.rescaleslope = 3;
    S_PictureSettings s = settings();
    s.wcenter_flag = s.wwidth_flag = 1;
    s.wcenter = 40;
    s.wwidth = 2;
    Made m = make(s, f, frame);
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, frame);
}

TEST(GreypicMap, SamplingWalkRepeatsAndSkipsSourcePixels)
{
    // 4 x 4 frame of values 0..15; 8 columns repeat each pixel, 2 rows take rows 0 and 2.
    Bytes frame(16);
    for (int i = 0; i < 16; i++)
        frame[i] = static_cast<uint8_t>(i);
    S_PictureSettings s = settings();
    s.xsize_flag = s.ysize_flag = 1;
    s.xsize = 8;
    s.ysize = 2;
    Made m = make(s, fields(4, 4, 8, 8), frame);
    ASSERT_EQ(m.why, nullptr);
    // Eight columns out of four are steps of 0.5, so each source pixel comes twice; two rows out
    // of four are steps of 2.
    EXPECT_EQ(m.pic, (Bytes{0, 0, 1, 1, 2, 2, 3, 3, 8, 8, 9, 9, 10, 10, 11, 11}));
    // Three columns out of ten: steps of 10/3 take columns 0, 3 and 6.
    Bytes row(10);
    for (int i = 0; i < 10; i++)
        row[i] = static_cast<uint8_t>(100 + i);
    // Both size flags are still set from the first half, so only the numbers change.
    s.xsize = 3;
    s.ysize = 1;
    m = make(s, fields(1, 10, 8, 8), row);
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{100, 103, 106}));
}

// lo and hi are the expected window ends, in rescaled units where the case has a rescale.
struct WindowCase {
    const char *name;
    void (*set)(S_PictureSettings *, S_ImageFields *);
    double lo, hi;
};

// 12-bit data, stored values 100 .. 3000.
const std::vector<int> kTwelveBit = {100, 500, 1000, 3000, 2047, 8, 4095 - 1095, 1500};

// With no window from either side the ends are the scanned range of kTwelveBit, whose smallest
// value is 8 and largest 3000.
void none2(S_PictureSettings *, S_ImageFields *) {}
// Only the upper end is fixed; the lower one still comes from the scan, giving 8 to 4095.
void scanUpper(S_PictureSettings *s, S_ImageFields *) { s->minmax_flag = s->maximum_flag = 1, s->maximum = 4095; }
void scanLower(S_PictureSettings *s, S_ImageFields *) { s->minmax_flag = s->minimum_flag = 1, s->minimum = 0; }
// A fixed upper end of 5 lies below the scanned lower end 8 and would turn the window round, so
// the scanned 3000 is expected instead.
void fixedUpperBelowScan(S_PictureSettings *s, S_ImageFields *) { s->minmax_flag = s->maximum_flag = 1, s->maximum = 5; }
void bothFixed(S_PictureSettings *s, S_ImageFields *) { s->minmax_flag = s->minimum_flag = s->maximum_flag = 1, s->minimum = -7, s->maximum = 70; }
// MSB 11 puts the upper end at 2^11 - 1 = 2047, and 20, more than the 12 stored bits hold, is
// lowered to the same end. MSB 6 gives 2^6 - 1 = 63.
void msb11(S_PictureSettings *s, S_ImageFields *) { s->MSB_flag = 1, s->MSB = 11; }
void msb20(S_PictureSettings *s, S_ImageFields *) { s->MSB_flag = 1, s->MSB = 20; }
void msb6(S_PictureSettings *s, S_ImageFields *) { s->MSB_flag = 1, s->MSB = 6; }
// The switches give 40 - 200 = -160 and 40 + 200 = 240. The object's own window would give 1995 to
// 2005, so a mix-up shows at once.
void w40_400(S_PictureSettings *s, S_ImageFields *f)
{
    s->wcenter_flag = s->wwidth_flag = 1, s->wcenter = 40, s->wwidth = 400;
    f->windowcenter_flag = f->windowwidth_flag = 1, f->windowcenter = 2000, f->windowwidth = 10;
}
// 40.7 -+ 40.5 gives 0.2 and 81.2, which are cut to 0 and 81.
void objectWindow(S_PictureSettings *, S_ImageFields *f)
{
    f->windowcenter_flag = f->windowwidth_flag = 1, f->windowcenter = 40.7, f->windowwidth = 81;
}
// A centre without a width is no window, so the range is scanned.
void objectCentreOnly(S_PictureSettings *, S_ImageFields *f) { f->windowcenter_flag = 1, f->windowcenter = 40; }
// PS3.3 C.11.2.1.2: a Window Width below 1 is no window.
void objectWidthNegative(S_PictureSettings *, S_ImageFields *f)
{
    // Taken as it stands, this width would give the ends 1020 and 0, in reverse order.
    f->windowcenter_flag = f->windowwidth_flag = 1, f->windowcenter = 510, f->windowwidth = -1020;
}
void objectWidthHalf(S_PictureSettings *, S_ImageFields *f)
{
    f->windowcenter_flag = f->windowwidth_flag = 1, f->windowcenter = 510, f->windowwidth = 0.5;
}
// The ends 2e15 and 2e15 + 1020 are whole numbers below 2^53, so doubles hold them exactly and the
// test can ask for equality.
void objectWindowPast1e15(S_PictureSettings *, S_ImageFields *f)
{
    f->rescale_flag = 1, f->rescaleslope = 1, f->rescaleintercept = 2e15;
    f->windowcenter_flag = f->windowwidth_flag = 1, f->windowcenter = 2000000000000510, f->windowwidth = 1020;
}
// The lower end, 1.7e308 - 0.85e308, is still a double; only the upper one has to be limited.
void switchWindowBeyondDoubles(S_PictureSettings *s, S_ImageFields *)
{
    s->wcenter_flag = s->wwidth_flag = 1, s->wcenter = 1.7e308, s->wwidth = 1.7e308;
}
// -5.1e22 -+ 5.1e22 gives -1.02e23 and 0. The negative slope must not swap them, since a window is
// already given in rescaled units.
void switchWindowPast1e15(S_PictureSettings *s, S_ImageFields *f)
{
    s->wcenter_flag = s->wwidth_flag = 1, s->wcenter = -5.1e22, s->wwidth = 1.02e23;
    f->rescale_flag = 1, f->rescaleslope = -1e20;
}
// The scanned ends become 2 * 8 - 1024 = -1008 and 2 * 3000 - 1024 = 4976.
void rescaled(S_PictureSettings *, S_ImageFields *f) { f->rescale_flag = 1, f->rescaleslope = 2, f->rescaleintercept = -1024; }
// -0.5 * 3000 + 3 = -1497 and -0.5 * 8 + 3 = -1: the largest stored value gives the lower end, so
// the ends have to be swapped after the rescale.
void negativeSlope(S_PictureSettings *, S_ImageFields *f) { f->rescale_flag = 1, f->rescaleslope = -0.5, f->rescaleintercept = 3; }
// The scanned lower end is rescaled to -1008, but the fixed 4095 is taken as given, already in
// rescaled units.
void scanRescaledUpper(S_PictureSettings *s, S_ImageFields *f)
{
    rescaled(s, f);
    scanUpper(s, f);
}
void hugeNegativeSlope(S_PictureSettings *, S_ImageFields *f) { f->rescale_flag = 1, f->rescaleslope = -1e19; }
void slopeBeyondDoubles(S_PictureSettings *, S_ImageFields *f) { f->rescale_flag = 1, f->rescaleslope = 1e305; }

class GreypicWindow : public ::testing::TestWithParam<WindowCase> {};

// The setter changes settings and fields together, because a window can come from either.
// ChooseWindow gets the picture size, 4 columns by 2 rows, which here is the whole frame. The ends
// are compared for equality, without a tolerance.
TEST_P(GreypicWindow, WindowEnds)
{
    const WindowCase &c = GetParam();
    S_PictureSettings s = settings();
    S_ImageFields f = fields(2, 4, 16, 12);
    c.set(&s, &f);
    Bytes frame = frame16(kTwelveBit);
    double lo = 0, hi = 0;
    ChooseWindow(&s, &f, frame.data(), 4, 2, &lo, &hi);
    EXPECT_EQ(lo, c.lo);
    EXPECT_EQ(hi, c.hi);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GreypicWindow,
    ::testing::Values(WindowCase{"OwnRange", none2, 8, 3000},
                      WindowCase{"ScanBelowFixedUpper", scanUpper, 8, 4095},
                      WindowCase{"FixedLowerScanUpper", scanLower, 0, 3000},
                      WindowCase{"FixedUpperBelowScannedLowerIsIgnored", fixedUpperBelowScan, 8, 3000},
                      WindowCase{"BothEndsFixed", bothFixed, -7, 70},
                      WindowCase{"MostSignificantBit", msb11, 8, 2047},
                      WindowCase{"MostSignificantBitLoweredToBitsStored", msb20, 8, 2047},
                      WindowCase{"SmallMostSignificantBit", msb6, 0, 63},
                      WindowCase{"CentreAndWidthOverrideTheObject", w40_400, -160, 240},
                      WindowCase{"ObjectWindowTruncated", objectWindow, 0, 81},
                      WindowCase{"ObjectCentreWithoutWidthScans", objectCentreOnly, 8, 3000},
                      WindowCase{"ObjectNegativeWidthScans", objectWidthNegative, 8, 3000},
                      WindowCase{"ObjectWidthBelowOneScans", objectWidthHalf, 8, 3000},
                      WindowCase{"ObjectWindowPast1e15", objectWindowPast1e15, 2e15, 2000000000001020},
                      WindowCase{"SwitchWindowPast1e15", switchWindowPast1e15, -1.02e23, 0},
                      // 1.7e308 + 0.85e308 is no double: the upper end is the largest one.
                      WindowCase{"SwitchWindowBeyondTheDoubles", switchWindowBeyondDoubles, 0.85e308,
                                 std::numeric_limits<double>::max()},
                      WindowCase{"ScannedRangeRescaled", rescaled, -1008, 4976},
                      WindowCase{"ReversedRescaleSwapsEnds", negativeSlope, -1497, -1},
                      WindowCase{"RescaledScanThenFixedUpper", scanRescaledUpper, -1008, 4095},
                      WindowCase{"HugeNegativeSlope", hugeNegativeSlope, -1e19 * 3000, -1e19 * 8},
                      // 1e305 x 3000 is no double: the upper end is the largest one.
                      WindowCase{"RescaleBeyondTheDoubles", slopeBeyondDoubles, 1e305 * 8,
                                 std::numeric_limits<double>::max()}),
    [](const ::testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

TEST(GreypicMap, WindowMapsLinearlyAndClampsOutside)
{
    // Window 0..255 of the scan plus fixed ends: values map one to one inside, clamp outside.
    S_PictureSettings s = settings();
    // The ends lie 255 apart, so a grey level is simply the value minus 100: 227 gives 127, while
    // 50 and 4000 fall outside and become 0 and 255.
    s.minmax_flag = s.minimum_flag = s.maximum_flag = 1;
    s.minimum = 100;
    s.maximum = 355;
    Made m = make(s, fields(1, 6, 16, 12), frame16({50, 100, 101, 227, 355, 4000}));
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{0, 0, 1, 127, 255, 255}));
}

TEST(GreypicMap, ScannedWindowOfAnySlopeDrawsThePictureOfSlopeOneOrMinusOne)
{
    // Without a window the rescaled range is the window: the picture of a positive slope is that of
    // slope 1, of a negative slope that of slope -1, whatever their size and intercept. The range
    // 0..189 puts 63 and 126 exactly on grey levels 85 and 170, where a rounded ratio would fall a
    // level short.
    const std::vector<int> values = {0, 63, 126, 189, 100, 7, 150, 42, 64, 125};
    // The list takes in odd and huge slopes: 4503599627370497 is 2^52 + 1, and 1.7976931348e308
    // lies so near the largest double that its product with 189 has no double.
    const double slopes[] = {7, 1e15, 3e17, 1e19, 4503599627370497.0, 1e300, 1.7976931348e308};
    Bytes frame = frame16(values);
    auto picture = [&](double slope, double intercept) {
        S_ImageFields f = fields(2, 5, 16, 12);
        f.rescale_flag = 1;
        f.rescaleslope = slope;
        f.rescaleintercept = intercept;
        Made m = make(settings(), f, frame);
        EXPECT_EQ(m.why, nullptr) << slope;
        return m.pic;
    };
    const Bytes one = picture(1, 0.0), minusone = picture(-1, 0.0);
    // The levels are 255 * v / 189 cut down: 100 gives 134.9, so 134. A negative slope reverses
    // the range, 255 * (189 - v) / 189, so 100 gives 89 * 255 / 189 = 120.1, so 120.
    ASSERT_EQ(one, (Bytes{0, 85, 170, 255, 134, 9, 202, 56, 86, 168}));
    ASSERT_EQ(minusone, (Bytes{255, 170, 85, 0, 120, 245, 52, 198, 168, 86}));
    for (double slope : slopes) {
        EXPECT_EQ(picture(slope, 0.0), one) << "slope " << slope;
        EXPECT_EQ(picture(-slope, 0.0), minusone) << "slope " << -slope;
    }
    // An intercept with a fraction under a slope of 2^53 or more: every such slope is whole, the
    // fraction is lost beside the slope's steps, and the products may go beyond the doubles.
    for (double slope : {9007199254740992.0, 1e19, 1e300, 1.7976931348e308})
        for (double intercept : {0.5, -2.5, 1234.75}) {
            EXPECT_EQ(picture(slope, intercept), one) << "slope " << slope << " intercept " << intercept;
            EXPECT_EQ(picture(-slope, intercept), minusone) << "slope " << -slope << " intercept " << intercept;
        }
}

TEST(GreypicMap, CentreAndWidthOfAnyScaleDrawThePictureOfTheirWindowUnderSlopeOne)
{
    // The window 94.5/189 (ends 0 and 189) under slope 1, and under slope m and intercept b the
    // centre m * 94.5 + b and width m * 189 that cover the same stored values, from the object and
    // from -w (over an object window of its own).
    // 0..189 puts 63 and 126 exactly on grey levels 85 and 170, where a rounded ratio falls short.
    // Past 2^53 the ends are compared in stored values: the slopes and windows below are decimals
    // whose ends, as doubles divided by the slope, come back to 0 and 189.
    const std::vector<int> values = {0, 63, 126, 189, 100, 7, 150, 42, 64, 125};
    const Bytes frame = frame16(values);
    struct Scale {
        double slope, intercept, centre, width;
    };
    // Under the switches the object also carries a window of 3/4. If that one won, almost all the
    // values would come out black or white.
    auto picture = [&](const Scale &c, bool fromSwitch) {
        S_ImageFields f = fields(2, 5, 16, 12);
        f.rescale_flag = 1;
        f.rescaleslope = c.slope;
        f.rescaleintercept = c.intercept;
        S_PictureSettings s = settings();
        if (fromSwitch) {
            s.wcenter_flag = s.wwidth_flag = 1, s.wcenter = c.centre, s.wwidth = c.width;
            f.windowcenter_flag = f.windowwidth_flag = 1, f.windowcenter = 3, f.windowwidth = 4;
        } else {
            f.windowcenter_flag = f.windowwidth_flag = 1, f.windowcenter = c.centre, f.windowwidth = c.width;
        }
        Made m = make(s, f, frame);
        EXPECT_EQ(m.why, nullptr);
        return m.pic;
    };
    // These two pictures are checked against written levels first; the scales below are then
    // compared with them. Under slope -1 the stored range 0 to 189 becomes -189 to 0, hence the
    // centre -94.5.
    const Bytes one = picture({1, 0, 94.5, 189}, false), minusone = picture({-1, 0, -94.5, 189}, false);
    ASSERT_EQ(one, (Bytes{0, 85, 170, 255, 134, 9, 202, 56, 86, 168}));
    ASSERT_EQ(minusone, (Bytes{255, 170, 85, 0, 120, 245, 52, 198, 168, 86}));
    // A row keeps centre = slope * 94.5 + intercept and width = slope * 189. For 3e17 that is
    // 2.835e19 and 5.67e19. A new row must keep this, or its window covers other stored values.
    const Scale scales[] = {
        {1, 2e15, 2000000000000094.5, 189},
        {1, -2e15, -1999999999999905.5, 189},
        {3e17, 0, 2.835e19, 5.67e19},
        {1e20, 0, 9.45e21, 1.89e22},
        {1e300, 0, 9.45e301, 1.89e302},
        {5e305, 0, 4.725e307, 9.45e307},
    };
    for (const Scale &c : scales)
        for (bool fromSwitch : {false, true}) {
            EXPECT_EQ(picture(c, fromSwitch), one)
                << "slope " << c.slope << " intercept " << c.intercept << (fromSwitch ? ", -w" : "");
            // Mirrors the centre about the intercept: -m * 94.5 + b equals 2b - (m * 94.5 + b).
            // For an intercept of 2e15 the centre becomes 1999999999999905.5.
            const Scale minus{-c.slope, c.intercept, 2 * c.intercept - c.centre, c.width};
            EXPECT_EQ(picture(minus, fromSwitch), minusone) << "slope " << minus.slope << (fromSwitch ? ", -w" : "");
        }
}

TEST(GreypicMap, WindowEndsThatLeaveTheDoublesInStoredValuesKeepTheirSide)
{
    // The window 0/the largest double (ends -+8.99e307) under intercepts near the largest doubles:
    // an end minus the intercept goes beyond the doubles (past 1.8e308) and, under slope 1 or 3, also
    // when divided by the slope first. The rescaled values 1e308 + slope * v lie above the window's
    // top and are white, -1e308 + v below its bottom and black. Under slope +-1e306 the values
    // cross the window (grey levels from exact arithmetic on these doubles).
    const std::vector<int> values = {0, 63, 126, 189, 100, 7, 150, 42, 64, 125};
    const Bytes frame = frame16(values);
    constexpr double kMax = std::numeric_limits<double>::max();
    struct Case {
        double slope, intercept;
        Bytes pic;
    };
    const Bytes white(values.size(), 255), black(values.size(), 0);
    // In the rows with slope +-1e306 the value 100 rescales to about 0, the middle of the window,
    // and gives 127. With 1e306 the values 0 and 7 rescale to -1e308 and -9.3e307, below the
    // bottom at -8.99e307, and are black.
    const Case cases[] = {
            {1, 1e308, white},
            {-1, 1e308, white},
            {3, 1e308, white},
            {1, -1e308, black},
            {-3, -1e308, black},
            {1e306, -1e308, Bytes{0, 75, 164, 253, 127, 0, 198, 45, 76, 162}},
            {-1e306, 1e308, Bytes{255, 179, 90, 1, 127, 255, 56, 209, 178, 92}},
    };
    for (const Case &c : cases)
        for (bool fromSwitch : {false, true}) {
            S_ImageFields f = fields(2, 5, 16, 12);
            f.rescale_flag = 1;
            f.rescaleslope = c.slope;
            f.rescaleintercept = c.intercept;
            S_PictureSettings s = settings();
            // The same window is given once by the switches and once by the object; both ways must
            // draw the same picture.
            if (fromSwitch)
                s.wcenter_flag = s.wwidth_flag = 1, s.wcenter = 0, s.wwidth = kMax;
            else
                f.windowcenter_flag = f.windowwidth_flag = 1, f.windowcenter = 0, f.windowwidth = kMax;
            Made m = make(s, f, frame);
            ASSERT_EQ(m.why, nullptr);
            EXPECT_EQ(m.pic, c.pic) << "slope " << c.slope << " intercept " << c.intercept << (fromSwitch ? ", -w" : "");
        }
}

// The answer is 1 only when the object has both centre and width, the width is below 1, and
// nothing else settles the grey levels. The steps below take away one of these conditions at a
// time.
TEST(GreypicMap, ObjectWindowBelowOneIsIgnoredOnlyWhereItWouldDecide)
{
    S_ImageFields f = fields(2, 5, 16, 12);
    // 0.999 lies just under the limit, and the 1 further down is the smallest width that counts as
    // a window.
    f.windowcenter_flag = f.windowwidth_flag = 1, f.windowcenter = 510, f.windowwidth = 0.999;
    S_PictureSettings s = settings();
    EXPECT_EQ(ObjectWindowIgnored(&s, &f), 1);
    f.windowwidth = 1;
    EXPECT_EQ(ObjectWindowIgnored(&s, &f), 0);
    // The width stays invalid from here on, so the 0 results come from the switches or the stored
    // bits and not from a usable window.
    f.windowwidth = -1020;
    s.wcenter_flag = s.wwidth_flag = 1;
    EXPECT_EQ(ObjectWindowIgnored(&s, &f), 0) << "-w decides";
    // Fresh settings take the -w switches away again, so that -m alone is tested.
    s = settings();
    s.minmax_flag = 1;
    EXPECT_EQ(ObjectWindowIgnored(&s, &f), 0) << "-m decides";
    s = settings();
    f.bitsstored = 8;
    // The high bit moves along with the stored bits to keep the fields consistent.
    f.highbit = 7;
    EXPECT_EQ(ObjectWindowIgnored(&s, &f), 0) << "8 stored bits are not windowed";
    // Rebuilding the fields clears the centre flag; only a width of 0 remains.
    f = fields(2, 5, 16, 12);
    f.windowwidth_flag = 1, f.windowwidth = 0;
    EXPECT_EQ(ObjectWindowIgnored(&s, &f), 0) << "no centre, no window";
}

TEST(GreypicMap, SignedValuesAndRescaleBeforeTheWindow)
{
    // CT-like: signed 16-bit, slope 1, intercept -1024, window 40/400 in Hounsfield units.
    S_ImageFields f = fields(1, 5, 16, 16, 1);
    // Only the intercept is set; the slope is the 1 that fields() gives.
    f.rescale_flag = 1;
    f.rescaleintercept = -1024;
    S_PictureSettings s = settings();
    s.wcenter_flag = s.wwidth_flag = 1;
    s.wcenter = 40;
    s.wwidth = 400;
    Made m = make(s, f, frame16({-2000, 864, 1064, 1264, 30000}));
    ASSERT_EQ(m.why, nullptr);
    // -160 .. 240: -3024 -> 0, -160 -> 0, 40 -> 127, 240 -> 255, far above -> 255
    EXPECT_EQ(m.pic, (Bytes{0, 0, 127, 255, 255}));
}

TEST(GreypicMap, EqualWindowEndsThresholdInsteadOfDividingByZero)
{
    S_PictureSettings s = settings();
    s.wcenter_flag = s.wwidth_flag = 1;
    s.wcenter = 1000;
    // A width of 0 from the switches is a real window whose ends are both 1000, unlike a width
    // below 1 from the object, which is ignored.
    s.wwidth = 0;
    Made m = make(s, fields(1, 4, 16, 12), frame16({0, 999, 1000, 1001}));
    ASSERT_EQ(m.why, nullptr);
    // Values up to and including the common end are black and only those above it are white, so
    // 1000 gives 0 and 1001 gives 255.
    EXPECT_EQ(m.pic, (Bytes{0, 0, 0, 255}));
    // A flat frame scans to equal ends too.
    m = make(settings(), fields(1, 3, 16, 12), frame16({7, 7, 7}));
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{0, 0, 0}));
}

TEST(GreypicMap, AtMostEightStoredBitsAreTheGreyLevels)
{
    S_PictureSettings s = settings();
    // This window runs from 1 to 3 and would turn 200 white and 1 black. Both keep their value,
    // although the pixels are allocated 16 bits.
    s.wcenter_flag = s.wwidth_flag = 1;
    s.wcenter = 2;
    s.wwidth = 2;
    Made m = make(s, fields(1, 4, 16, 8), frame16({0, 1, 200, 255}));
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{0, 1, 200, 255}));
}

TEST(GreypicMap, StoredBitsAreTakenBelowTheHighBit)
{
    // Bits Stored 12, High Bit 15: the value sits in the top twelve bits; bits 0-3 are not part of it.
    S_ImageFields f = fields(1, 3, 16, 12);
    f.highbit = 15;
    // The bits below the value are set to show that they are dropped. The scanned range is 95 to
    // 4095, so 2095 lies halfway: 2000 / 4000 * 255 = 127.5, cut to 127.
    Made m = make(settings(), f, frame16({(95 << 4) | 0xF, (2095 << 4) | 0x3, 4095 << 4}));
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{0, 127, 255}));
    // Bits above the high bit (an overlay plane, say) do not change the value.
    S_ImageFields g = fields(1, 2, 16, 12);
    m = make(settings(), g, frame16({0xF000 | 10, 0x1000 | 20}));
    ASSERT_EQ(m.why, nullptr);
    // If the upper bits counted, the first pixel would be the larger one, 0xF00A against 0x1014,
    // and the two grey levels would come out the other way round.
    EXPECT_EQ(m.pic, (Bytes{0, 255}));
    // Signed 12-bit: 0xFFF is -1, 0x7FF is 2047.
    S_ImageFields h = fields(1, 3, 16, 12, 1);
    m = make(settings(), h, frame16({0xFFF, 0x7FF, 0x800}));
    ASSERT_EQ(m.why, nullptr);
    // The sign bit is bit 11, so 0x800 is -2048 and the range is -2048 to 2047. The value -1 gives
    // 2047 / 4095 * 255 = 127.5, cut to 127.
    EXPECT_EQ(m.pic, (Bytes{127, 255, 0}));
}

TEST(GreypicMap, FirstSampleOfEachPixelIsRead)
{
    // With the samples of a pixel side by side, the reader has to step three bytes from pixel to
    // pixel. In the second layout the first samples lie together and the step is one byte. The
    // other samples have values of their own, so a wrong step shows.
    Bytes interleaved = {10, 99, 98, 20, 97, 96, 30, 95, 94, 40, 93, 92};
    S_ImageFields f = fields(2, 2, 8, 8);
    f.samplesperpixel = 3;
    Made m = make(settings(), f, interleaved);
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{10, 20, 30, 40}));
    Bytes planes = {10, 20, 30, 40, 99, 98, 97, 96, 95, 94, 93, 92};
    f.planarconfiguration = 1;
    m = make(settings(), f, planes);
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{10, 20, 30, 40}));
}

TEST(GreypicMap, SubsampledYbrRowsGiveTheLuminanceOfEachPixel)
{
    // YBR_FULL_422 (and YBR_PARTIAL_422): Y Y CB CR for every two pixels, 2 samples a pixel.
    for (const char *photometric : {"YBR_FULL_422", "YBR_PARTIAL_422 "}) {
        SCOPED_TRACE(photometric);
        S_ImageFields f = fields(2, 4, 8, 8);
        // The object still says three samples a pixel, but the frame holds two: 2 * 4 * 2 = 16
        // bytes, not 24. The length check has to follow the photometric text.
        f.samplesperpixel = 3;
        // One of the two texts ends in a blank, as an odd-length text is padded in an object, and
        // must be recognised all the same.
        snprintf(f.photometric, sizeof f.photometric, "%s", photometric);
        Bytes frame = {10, 11, 99, 98, 12, 13, 97, 96, 20, 21, 95, 94, 22, 23, 93, 92};
        Made m = make(settings(), f, frame);
        ASSERT_EQ(m.why, nullptr);
        EXPECT_EQ(m.pic, (Bytes{10, 11, 12, 13, 20, 21, 22, 23}));
        // Every second column: the first Y of each pair.
        S_PictureSettings s = settings();
        s.xsub_flag = s.ysub_flag = 1;
        s.xsub = 2;
        s.ysub = 1;
        m = make(s, f, frame);
        ASSERT_EQ(m.why, nullptr);
        EXPECT_EQ(m.pic, (Bytes{10, 12, 20, 22}));
        // 15 bytes instead of 16: the exact limit for this layout, not that of three full samples.
        frame.pop_back();
        EXPECT_STREQ(make(settings(), f, frame).why, "the decoded frame is shorter than its rows, columns and samples");
    }
    // 16 bits a sample, the window from the range of the Y values.
    S_ImageFields f = fields(1, 2, 16, 12);
    f.samplesperpixel = 3;
    snprintf(f.photometric, sizeof f.photometric, "%s", "YBR_FULL_422");
    // The two chrominance words are 4095. If they entered the scan, 355 would no longer be the top
    // of the range and would not be white.
    Made m = make(settings(), f, frame16({100, 355, 4095, 4095}));
    ASSERT_EQ(m.why, nullptr);
    EXPECT_EQ(m.pic, (Bytes{0, 255}));
}

struct RefusedCase {
    const char *name;
    S_ImageFields f;
    size_t framesize;
};

// Changes a field in a copy of f, for cases that fields() cannot express because it derives the
// high bit from the stored bits. A lambda without captures converts to the plain function pointer.
S_ImageFields with(S_ImageFields f, void (*change)(S_ImageFields *))
{
    change(&f);
    return f;
}

class GreypicRefuses : public ::testing::TestWithParam<RefusedCase> {};

// A refusal has to come before the first pixel is written, so the prepared buffer must keep its
// 0xEE bytes.
TEST_P(GreypicRefuses, PictureIsLeftAlone)
{
    const RefusedCase &c = GetParam();
    Bytes frame(c.framesize, 0x11);
    Bytes pic(16, 0xEE);
    S_PictureSettings s = settings();
    // The picture size is given directly as 4 x 4. Through make(), PictureSize would already stop
    // the cases without rows or columns and MakePicture's own check would not be reached.
    const char *why = MakePicture(&s, &c.f, frame.data(), frame.size(), pic.data(), 4, 4);
    ASSERT_NE(why, nullptr);
    EXPECT_EQ(pic, Bytes(16, 0xEE));
}

// The first three frames are one byte short: 4 * 4 * 2 = 32 against 31, 16 against 15 and 48
// against 47. The others get 64 bytes, enough even for 32 bits a pixel, so their length cannot be
// the reason. Twelve stored bits need a high bit of 11 to 15 in a 16-bit word, so 16 and 10 lie
// just outside.
INSTANTIATE_TEST_SUITE_P(
    Table, GreypicRefuses,
    ::testing::Values(
        RefusedCase{"FrameOneByteShort", fields(4, 4, 16, 12), 31},
        RefusedCase{"EightBitFrameShort", fields(4, 4, 8, 8), 15},
        RefusedCase{"ThreeSamplesShort", with(fields(4, 4, 8, 8), [](S_ImageFields *f) { f->samplesperpixel = 3; }), 47},
        RefusedCase{"OneBitAllocated", fields(4, 4, 1, 1), 64},
        RefusedCase{"ThirtyTwoBitsAllocated", fields(4, 4, 32, 32), 64},
        RefusedCase{"TwelveBitsAllocated", fields(4, 4, 12, 12), 64},
        RefusedCase{"NoRows", fields(0, 4, 8, 8), 64},
        RefusedCase{"NoColumns", fields(4, 0, 8, 8), 64},
        RefusedCase{"StoredBeyondAllocated", fields(4, 4, 8, 9), 64},
        RefusedCase{"NoStoredBits", with(fields(4, 4, 16, 12), [](S_ImageFields *f) { f->bitsstored = 0; }), 64},
        RefusedCase{"HighBitBeyondAllocated", with(fields(4, 4, 16, 12), [](S_ImageFields *f) { f->highbit = 16; }), 64},
        RefusedCase{"HighBitBelowStoredBits", with(fields(4, 4, 16, 12), [](S_ImageFields *f) { f->highbit = 10; }), 64},
        RefusedCase{"PixelRepresentationTwo", fields(4, 4, 16, 12, 2), 64}),
    [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.name); });

// ---- Attributes read from an object ----

struct Object {
    S_AppData app{};
    DicomIOObject io;
    // The application data comes first because adding elements needs it; the destructor goes the
    // other way and closes the object before the application data is released.
    Object()
    {
        init_AppData(&app, "greypictest", "1", nullptr);
        init_IOObject(&io);
        DO_openObject(&io);
    }
    ~Object()
    {
        DO_closeObject(&io);
        done_AppData(&app);
    }
    // Adds a 16-bit value in group 0028, in the byte order of the host.
    void us(T_VR_US e, uint16_t v) { add(0x0028, e, EVR_US, &v, 2); }
    // The length is that of the text without a terminating zero, so padding has to be written out
    // in the text itself.
    void text(T_VR_US g, T_VR_US e, EVR vr, const std::string &t) { add(g, e, vr, t.data(), t.size()); }
    void add(T_VR_US g, T_VR_US e, EVR vr, const void *value, size_t len)
    {
        DicomElement el{};
        el.Tag1 = g;
        el.Tag2 = e;
        el.XVRType = vr;
        el.ValueLength = static_cast<T_VR_UL>(len);
        // An empty value is handed over as a null pointer with length 0. PValueField is not const,
        // hence the cast.
        el.PValueField = len ? static_cast<uint8_t *>(const_cast<void *>(value)) : nullptr;
        // ASSERT_EQ leaves only this function, which is why it returns void; the calling test goes
        // on after a failure here.
        ASSERT_EQ(DO_addElement(&app, io.O, &el), 0);
    }
    // The six values all differ, so two fields that were mixed up on reading would show.
    void geometry()
    {
        us(0x0010, 64);
        us(0x0011, 32);
        us(0x0100, 16);
        us(0x0101, 12);
        us(0x0102, 11);
        us(0x0103, 1);
    }
};

TEST(GreypicGetfields, ReadsGeometryWindowAndRescale)
{
    Object o;
    o.geometry();
    // Two values and some padding: the first value, 40.7, is the one expected.
    o.text(0x0028, 0x1050, EVR_DS, "40.7\\100 ");
    o.text(0x0028, 0x1051, EVR_DS, " 400 ");
    o.text(0x0028, 0x1052, EVR_DS, "-1024 ");
    o.text(0x0028, 0x1053, EVR_DS, "2.5");
    S_ImageFields f;
    ASSERT_EQ(getfields(o.io.O, &f), 0);
    EXPECT_EQ(f.rows, 64);
    EXPECT_EQ(f.columns, 32);
    EXPECT_EQ(f.bitsallocated, 16);
    EXPECT_EQ(f.bitsstored, 12);
    EXPECT_EQ(f.highbit, 11);
    EXPECT_EQ(f.pixelrepresentation, 1);
    // Neither of these is in the object: a missing Samples per Pixel reads as 1 and a missing
    // photometric text as the empty string.
    EXPECT_EQ(f.samplesperpixel, 1);
    EXPECT_STREQ(f.photometric, "");
    EXPECT_EQ(f.windowcenter_flag, 1);
    EXPECT_DOUBLE_EQ(f.windowcenter, 40.7);
    EXPECT_EQ(f.windowwidth_flag, 1);
    EXPECT_DOUBLE_EQ(f.windowwidth, 400);
    EXPECT_EQ(f.rescale_flag, 1);
    EXPECT_DOUBLE_EQ(f.rescaleintercept, -1024);
    EXPECT_DOUBLE_EQ(f.rescaleslope, 2.5);
}

TEST(GreypicGetfields, NothingIsCarriedOverFromTheObjectBefore)
{
    Object first;
    first.geometry();
    first.text(0x0028, 0x1050, EVR_DS, "40");
    first.text(0x0028, 0x1051, EVR_DS, "400");
    first.text(0x0028, 0x1052, EVR_DS, "-1024");
    first.text(0x0028, 0x1053, EVR_DS, "2");
    // The same structure is filled from both objects, so whatever the second one lacks would keep
    // the values of the first if getfields did not reset it.
    S_ImageFields f;
    ASSERT_EQ(getfields(first.io.O, &f), 0);
    // The second object has a slope without an intercept and an unreadable centre.
    Object second;
    second.geometry();
    second.text(0x0028, 0x1050, EVR_DS, "abc");
    second.text(0x0028, 0x1053, EVR_DS, "3");
    ASSERT_EQ(getfields(second.io.O, &f), 0);
    EXPECT_EQ(f.windowcenter_flag, 0);
    EXPECT_EQ(f.windowwidth_flag, 0);
    // The slope alone is enough for a rescale. The intercept must fall back to 0 and not stay at
    // the earlier -1024.
    EXPECT_EQ(f.rescale_flag, 1);
    EXPECT_DOUBLE_EQ(f.rescaleintercept, 0);
    EXPECT_DOUBLE_EQ(f.rescaleslope, 3);
}

/* A decimal text below the smallest normal double is a number all the same (strtod gives its
   nearest double with ERANGE): a Window Center of 1e-320 is a centre of about 0, not no centre.
   Only a text beyond the largest double, or no number, is none. */
TEST(GreypicGetfields, DecimalTextsOfAnyMagnitudeWithinTheDoubles)
{
    struct Case {
        const char *text;
        int flag;
        double value;
    };
    // 1e-400 lies below the smallest double and becomes 0, but it still counts as a number. 1e309
    // and -1e400 go beyond the largest double. strtod would accept inf and NaN as well, yet they
    // are no decimal texts and leave the flag at 0.
    const Case cases[] = {
            {"1e-320", 1, 1e-320}, {"-2.5e-310 ", 1, -2.5e-310}, {"1e-400", 1, 0.0},
            {"1.7e308", 1, 1.7e308}, {"1e309", 0, 0.0}, {"-1e400", 0, 0.0},
            {"inf", 0, 0.0}, {"NaN", 0, 0.0},
    };
    for (const Case &c : cases) {
        Object o;
        o.geometry();
        o.text(0x0028, 0x1050, EVR_DS, c.text);
        o.text(0x0028, 0x1051, EVR_DS, c.text);
        o.text(0x0028, 0x1053, EVR_DS, c.text);
        S_ImageFields f;
        // An unreadable window or slope is not an error of the object: getfields succeeds and only
        // the flag stays 0.
        ASSERT_EQ(getfields(o.io.O, &f), 0) << c.text;
        EXPECT_EQ(f.windowcenter_flag, c.flag) << c.text;
        EXPECT_EQ(f.windowwidth_flag, c.flag) << c.text;
        EXPECT_EQ(f.rescale_flag, c.flag) << c.text;
        // Without the flag the number has no meaning, so it is not compared.
        if (c.flag == 1) {
            EXPECT_EQ(f.windowcenter, c.value) << c.text;
            EXPECT_EQ(f.windowwidth, c.value) << c.text;
            EXPECT_EQ(f.rescaleslope, c.value) << c.text;
        }
    }
}

TEST(GreypicGetfields, PhotometricInterpretationAsStored)
{
    Object o;
    o.geometry();
    o.text(0x0028, 0x0004, EVR_CS, "YBR_PARTIAL_422 ");
    S_ImageFields f;
    ASSERT_EQ(getfields(o.io.O, &f), 0);
    // The padding blank is kept, so code that compares this text has to allow for it.
    EXPECT_STREQ(f.photometric, "YBR_PARTIAL_422 ");
}

TEST(GreypicGetfields, EachRequiredAttributeMissingFails)
{
    // One of the six is left out in turn. The value 8 for the others does not matter, since the
    // absence alone must make getfields fail.
    const T_VR_US required[] = {0x0010, 0x0011, 0x0100, 0x0101, 0x0102, 0x0103};
    for (T_VR_US skip : required) {
        Object o;
        for (T_VR_US e : required)
            if (e != skip)
                o.us(e, 8);
        S_ImageFields f;
        EXPECT_EQ(getfields(o.io.O, &f), -1) << std::hex << skip;
    }
}

struct NumberCase {
    const char *name;
    const char *value;   // null: no Image Number
    // 0 for a number, 1 for none (absent, empty or blank), -1 for a value that is no whole number
    // of zero or more.
    int result;
    uint64_t number;
};

class GreypicImageNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(GreypicImageNumber, FirstValueAsANumberOfZeroOrMore)
{
    const NumberCase &c = GetParam();
    Object o;
    if (c.value != nullptr)
        o.text(0x0020, 0x0013, EVR_IS, c.value);
    // A starting value that no case expects shows whether n is left untouched when there is no
    // usable number.
    uint64_t n = 12345;
    EXPECT_EQ(getImageNumber(o.io.O, &n), c.result);
    EXPECT_EQ(n, c.result == 0 ? c.number : 12345u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GreypicImageNumber,
    ::testing::Values(NumberCase{"Plain", "17", 0, 17}, NumberCase{"Padded", " 42 ", 0, 42},
                      NumberCase{"Signed", "+7", 0, 7}, NumberCase{"Zero", "0", 0, 0},
                      NumberCase{"FirstOfSeveral", "3\\4", 0, 3},
                      NumberCase{"BeyondEightDigits", "1234567890", 0, 1234567890},
                      NumberCase{"Absent", nullptr, 1, 0}, NumberCase{"Empty", "", 1, 0},
                      NumberCase{"Blank", "  ", 1, 0}, NumberCase{"Negative", "-5", -1, 0},
                      NumberCase{"Decimal", "4.5", -1, 0}, NumberCase{"Letters", "1A", -1, 0}),
    [](const ::testing::TestParamInfo<NumberCase> &i) { return std::string(i.param.name); });


// ---- The seeds of the framesnap fuzz target reach the picture ----

// The grey levels of a picture file written by exportPixelData, row after row, and its size: a
// GIF's colour indices through its colour map, or an 8-bit grey PNG. Empty when it cannot be read.
struct Picture {
    uint32_t width = 0, height = 0;
    Bytes grey;
};

// Failures give an empty picture and not a test failure; the caller finds out when it compares the
// sizes.
Picture read_picture(const std::string &path, E_GraphicsFormat format)
{
    Picture p;
    std::string file = files::slurp(path);
    if (format == GF_PNG) {
        png_image image;
        // The simplified interface of libpng expects a zeroed structure with the version filled in
        // before the first call.
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0)
            return p;
        // Of the file: grey, without alpha or a palette, 8 bits.
        if (image.format != PNG_FORMAT_GRAY) {
            // After a successful begin, libpng holds memory for the image until the read is
            // finished, so leaving early has to release it.
            png_image_free(&image);
            return p;
        }
        Bytes grey(PNG_IMAGE_SIZE(image));
        // A row stride of 0 means rows without gaps, which matches the buffer of width times
        // height bytes.
        if (png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr) == 0) {
            png_image_free(&image);
            return p;
        }
        p = {image.width, image.height, grey};
        return p;
    }
    gifread::Decoded d = gifread::decode(Bytes(file.begin(), file.end()));
    if (!d.error.empty() || !d.trailer)
        return p;
    p.width = d.imagewidth;
    p.height = d.imageheight;
    for (uint8_t index : d.pixels) {
        // An index outside the colour map makes the whole picture unreadable, so a fresh, empty
        // one is returned and not the part collected so far.
        if (3u * index + 2 >= d.colormap.size())
            return {};
        // One byte of the entry is enough, because a grey entry has three equal ones.
        p.grey.push_back(d.colormap[3u * index]);
    }
    return p;
}

// Each seed of the framesnap fuzz target, taken as the target takes it (the switches of its first
// bytes, then the file), gives its picture: the grey levels that the reference from pydicom and
// numpy computes for that file and those switches (tests/helpers/greyref.py), checked by size and
// CRC-32. The seed whose Pixel Data is cut short gives no picture.
TEST(GreypicFuzzSeeds, SeedsReachThePicture)
{
    struct Seed {
        const char *file;
        int16_t result;
        uint32_t width, height, crc;
    };
    const Seed seeds[] = {
        {"copy_8bit_4x4.bin", 0, 4, 4, 0x893689b1},
        {"msb_frame3_bigendian_highbit.bin", 0, 1, 1, 0xff000000},
        {"planes_8bit_interval.bin", 0, 2, 1, 0xd7f963b8},
        {"scan_rescaled_implicit_png.bin", 0, 6, 5, 0xf6cb4a81},
        {"value_cut_short.bin", EXPORT_FAILED, 0, 0, 0},
        {"window_12bit_signed_sized.bin", 0, 17, 33, 0xd67cba69},
        {"ybr422_8bit_interval.bin", 0, 3, 2, 0x76d57bcc},
    };
    namespace fs = std::filesystem;
    const fs::path corpus = fs::path(ZARNEL_SOURCE_DIR) / "tests/fuzz/corpus/framesnap";
    size_t files_in_corpus = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(corpus))
        files_in_corpus += e.is_regular_file();
    // Keeps the directory and the table in step: a seed added to the corpus without a row here, or
    // a row whose file is gone, makes the counts differ.
    EXPECT_EQ(files_in_corpus, sizeof seeds / sizeof seeds[0]) << "a seed without its row";
    files::TempDir dir;
    S_AppData app{};
    ASSERT_EQ(init_AppData(&app, "greypictest", "1", nullptr), 0);
    // Set before InitTagDef so that the definitions are taken from the source tree and not from an
    // installation.
    setenv("ZARNEL_DEF_PATH", ZARNEL_SOURCE_DIR "/defs", 1);
    ASSERT_EQ(InitTagDef(&app, 1), 0);
    native_LibraryInit(&app, nullptr);
    png_LibraryInit(&app, nullptr);
    for (const Seed &seed : seeds) {
        SCOPED_TRACE(seed.file);
        std::string bytes = files::slurp((corpus / seed.file).string());
        // The bytes after the switches become the input file, so a seed must be longer than the
        // switches.
        ASSERT_GT(bytes.size(), kFramesnapSwitchBytes);
        const auto *switches = reinterpret_cast<const uint8_t *>(bytes.data());
        std::string input = dir.file("in.dcm", bytes.substr(kFramesnapSwitchBytes));
        DicomIOObject io;
        init_IOObject(&io);
        ASSERT_EQ(DO_importObjectFromFile(&app, input.c_str(), &io), 0);
        // This UID is Implicit VR Little Endian, in which Pixel Data is not compressed. It is set
        // by hand after the import, before the export is called.
        snprintf(io.PixelTransferSyntax, sizeof io.PixelTransferSyntax, "%s", "1.2.840.10008.1.2");
        S_PictureSettings s = framesnap_fuzz_settings(switches);
        E_GraphicsFormat format = framesnap_fuzz_format(switches);
        S_ImageFields f;
        std::string picture = dir.name("out.pic");
        EXPECT_EQ(exportPixelData(&app, &io, input.c_str(), picture.c_str(), &s, &f, format), seed.result);
        // Closed before the result is looked at, so the seed that fails and leaves the loop body
        // early releases its object too.
        DO_closeObject(&io);
        if (seed.result != 0) {
            EXPECT_FALSE(fs::exists(picture));
            continue;
        }
        Picture got = read_picture(picture, format);
        EXPECT_EQ(got.width, seed.width);
        EXPECT_EQ(got.height, seed.height);
        // Stops here on a wrong size, because the listing and the CRC below make sense only for a
        // picture of width times height levels.
        ASSERT_EQ(got.grey.size(), size_t(seed.width) * seed.height) << "picture unreadable or of the wrong size";
        std::ostringstream levels;
        // Starts a new line at each picture row, so that a failed CRC shows the levels as a grid.
        for (size_t i = 0; i < got.grey.size(); i++)
            levels << (i % seed.width == 0 ? "\n" : " ") << int(got.grey[i]);
        // The CRC covers the grey levels and not the file, so it does not depend on the format or
        // on how the pixels were compressed.
        EXPECT_EQ(crc32(0L, got.grey.data(), uInt(got.grey.size())), seed.crc) << "grey levels:" << levels.str();
        // The seeds share one output name. A picture left behind would make the check fail that a
        // refused export leaves no file.
        fs::remove(picture);
    }
    DoneTagDef(&app);
    done_AppData(&app);
}

}  // namespace
