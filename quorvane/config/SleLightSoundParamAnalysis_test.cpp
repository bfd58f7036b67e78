/*
 * Tests load light and sound parameter files written into a temporary root, then check lookups,
 * default values, log lines and the two writers. Each test gets a fresh TempRoot, a log configured
 * in SetUp, and one shared store, m_store. LightLoads instead builds a new store for each case, so
 * no case sees an earlier load. Write places a file under the root's
 * /data/Afc/Config/SoundLightParam and returns the path the store must be given. Several checks
 * read the log file back, so SetUp must succeed before any store call logs.
 */
#include "SleLightSoundParamAnalysis.h"

#include <gtest/gtest.h>

#include <string>

#include "LogOper.h"
#include "PlatformTesting.h"

using platform::testing::TempRoot;

namespace {

// Builds one indented, self-closing element line ending in a newline, such as a LightItem carrying
// the given attribute text.
std::string Item(const char* pszElement, const std::string& attrs) { return "    <" + std::string(pszElement) + " " + attrs + "/>\n"; }
// Wraps the default lines and item lines in an <xml> root, with the items inside one
// TicketLightParam element; an empty defaults string gives a file with no default element.
std::string LightFile(const std::string& defaults, const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml>\n" + defaults + "  <TicketLightParam>\n" + items +
           "  </TicketLightParam>\n</xml>\n";
}
const std::string kDefault = "  <DefaultLightParam Value=\"2\" Times=\"3\"/>\n";
// Item A has key 1 * 100000 + 2 * 1000 + 3 = 102003; kItemA2 reuses that key with value 9 and
// times 9, so reading value 4 and times 5 shows the first item was kept.
const std::string kItemA = Item("LightItem", "IssuerID=\"1\" TicketMainType=\"2\" TicketSubType=\"3\" Value=\"4\" Times=\"5\"");
const std::string kItemA2 = Item("LightItem", "IssuerID=\"1\" TicketMainType=\"2\" TicketSubType=\"3\" Value=\"9\" Times=\"9\"");
// Item B has key 7 * 100000 + 0 * 1000 + 1 = 700001; kItemBNoTimes is the same item without Times,
// which makes it incomplete.
const std::string kItemB = Item("LightItem", "IssuerID=\"7\" TicketMainType=\"0\" TicketSubType=\"1\" Value=\"1\" Times=\"2\"");
const std::string kItemBNoTimes = Item("LightItem", "IssuerID=\"7\" TicketMainType=\"0\" TicketSubType=\"1\" Value=\"1\"");

class LightSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log is capped at 1 << 20 = 1048576 bytes at DEBUG level, so the debug lines that the
        // tests search for get written.
        ASSERT_TRUE(m_log.SetConfigureFile(m_root.Afc("Config/SLELog.ini").c_str(), "light_sound_test",
                                           m_root.Afc("Log/light_sound_test.log").c_str(), 1 << 20, 1, "DEBUG"));
    }
    std::string Write(const std::string& name, const std::string& text) {
        m_root.WriteFile("/data/Afc/Config/SoundLightParam/" + name, text);
        return m_root.Afc("Config/SoundLightParam/" + name);
    }
    std::string LogText() { return platform::testing::ReadWholeFile(m_root.Afc("Log/light_sound_test.log")); }

    TempRoot m_root;
    CLogOper m_log;
    CSleLightSoundParamAnalysis m_store{&m_log};
};

struct LightCase {
    const char* pszName;
    std::string file;
    bool bLoaded;
    bool bFindA;            // the lookup of item A succeeds
    unsigned int uiTimesA;  // its times when found
};

// A load succeeds only with exactly one default element and a complete last item. An incomplete
// earlier item is skipped, and a duplicate key keeps the first item. Times="1234567890" has ten
// digits, so its item is incomplete; Value="-1" is not all digits, so the default fails.
TEST_F(LightSoundTest, LightLoads) {
    const LightCase cases[] = {
        {"default and two items", LightFile(kDefault, kItemA + kItemB), true, true, 5},
        {"two default elements", LightFile(kDefault + kDefault, kItemA + kItemB), false, false, 0},
        {"no default element", LightFile("", kItemA), false, false, 0},
        {"no items", LightFile(kDefault, ""), false, false, 0},
        {"a duplicate key keeps the first item", LightFile(kDefault, kItemA + kItemA2 + kItemB), true, true, 5},
        {"the last item without Times", LightFile(kDefault, kItemA + kItemBNoTimes), false, false, 0},
        {"an incomplete earlier item is skipped", LightFile(kDefault, kItemBNoTimes + kItemA), true, true, 5},
        {"an attribute that is not 1-9 digits makes its item incomplete",
         LightFile(kDefault, kItemA + Item("LightItem", "IssuerID=\"7\" TicketMainType=\"0\" TicketSubType=\"1\" "
                                                        "Value=\"1\" Times=\"1234567890\"")),
         false, false, 0},
        {"a default that is not 1-9 digits fails", LightFile("  <DefaultLightParam Value=\"-1\" Times=\"3\"/>\n", kItemA),
         false, false, 0},
        {"not well-formed", LightFile(kDefault, kItemA + kItemB).substr(0, 200), false, false, 0},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string path = Write("AfcLightParam.xml", c.file);
        CSleLightSoundParamAnalysis store(&m_log);
        // A failed load still leaves a store whose lookups return false, which the next lines
        // check.
        EXPECT_EQ(store.ParseLightParam(path.data()), c.bLoaded);
        unsigned int uiTimes = 0, uiValue = 0;
        EXPECT_EQ(store.GetLightParam(1, 2, 3, &uiTimes, &uiValue), c.bFindA);
        if (c.bFindA) {
            EXPECT_EQ(uiTimes, c.uiTimesA);
            EXPECT_EQ(uiValue, 4u);
        }
        // The default lookup must succeed exactly when the load did.
        EXPECT_EQ(store.GetLightDefaultValue(&uiTimes, &uiValue), c.bLoaded);
    }
    const std::string text = LogText();
    // The log collects lines from every case, so each search passes if any case wrote the line.
    EXPECT_NE(text.find("LightDefaultTimes=[3] LightDefaultValue=[2]"), std::string::npos) << text;
    EXPECT_NE(text.find("[SN] [Key] [uiIssuerId] [uiProductMainType][uiProductSubType][uiParamTimes][uiParamValue]"),
              std::string::npos);
    // Lookups in a store that failed to load log Not Init. Numbers are logged as two hex digits,
    // so issuer 1 shows as [01].
    EXPECT_NE(text.find("Error LightParamValue Not Init  uiIssuerId = [01],uiProductMainType=[02],uiProductSubType=[03] "),
              std::string::npos);
}

TEST_F(LightSoundTest, LookupsAndTheSoundFile) {
    std::string light = Write("AfcLightParam.xml", LightFile(kDefault, kItemA + kItemB));
    ASSERT_TRUE(m_store.ParseLightParam(light.data()));
    unsigned int uiTimes = 0, uiValue = 0;
    EXPECT_TRUE(m_store.GetLightParam(7, 0, 1, &uiTimes, &uiValue));
    EXPECT_EQ(uiTimes, 2u);
    EXPECT_EQ(uiValue, 1u);
    // Key 700002 is absent, so the lookup fails even though a default is loaded.
    EXPECT_FALSE(m_store.GetLightParam(7, 0, 2, &uiTimes, &uiValue));  // no fall-back to the default
    EXPECT_NE(LogText().find("GetLightParamValue Error uiIssuerId = [07],uiProductMainType=[00],uiProductSubType=[02] "),
              std::string::npos);

    // The sound store is separate: not loaded until its own file is.
    EXPECT_FALSE(m_store.GetSoundDefaultValue(&uiTimes, &uiValue));
    EXPECT_NE(LogText().find("Error SoundParamValue Not Init  "), std::string::npos);
    std::string sound = Write("AfcSoundParam.xml",
                              "<xml><DefaultSoundParam Value=\"26\" Times=\"1\"/><TicketSoundParam>" +
                                  Item("SoundItem", "IssuerID=\"2\" TicketMainType=\"1\" TicketSubType=\"0\" Value=\"8\" Times=\"2\"") +
                                  "</TicketSoundParam></xml>");
    ASSERT_TRUE(m_store.ParseSoundParam(sound.data()));
    EXPECT_TRUE(m_store.GetSoundDefaultValue(&uiTimes, &uiValue));
    EXPECT_EQ(uiValue, 26u);
    EXPECT_TRUE(m_store.GetSoundParam(2, 1, 0, &uiTimes, &uiValue));
    EXPECT_EQ(uiValue, 8u);
    // The default value 26 is logged in hex, as [1A].
    EXPECT_NE(LogText().find("SoundDefaultTimes=[1] SoundDefaultValue=[1A]"), std::string::npos);

    // A failed reload empties the store: the lookups say so.
    std::string broken = Write("broken.xml", "<xml>");
    // "<xml>" alone is not well-formed; the load fails, and item B, loaded earlier, is no longer
    // found.
    EXPECT_FALSE(m_store.ParseLightParam(broken.data()));
    EXPECT_FALSE(m_store.GetLightParam(7, 0, 1, &uiTimes, &uiValue));
    EXPECT_FALSE(m_store.ParseLightParam(nullptr));
    // Myatoi reads only the leading digits.
    EXPECT_EQ(m_store.Myatoi("42x"), 42u);
    EXPECT_EQ(m_store.Myatoi(nullptr), 0u);
}

TEST_F(LightSoundTest, WritersReplaceTheItems) {
    std::string path = Write("AfcLightParam.xml", LightFile(kDefault, kItemA));
    _LIGHT_PARAM_LIST_ list;
    // Fields are issuer, main type, subtype, times, value: every entry has times 5, and the values
    // run from 1 to 4.
    list.lightList = {{9, 8, 7, 5, 1}, {9, 8, 6, 5, 2}, {9, 8, 5, 5, 3}, {9, 8, 4, 5, 4}};  // times 5, values 1-4
    ASSERT_TRUE(m_store.SetLightParamListToFile(list, path.data()));
    ASSERT_TRUE(m_store.ParseLightParam(path.data()));
    unsigned int uiTimes = 0, uiValue = 0;
    EXPECT_FALSE(m_store.GetLightParam(1, 2, 3, &uiTimes, &uiValue));  // the old item is gone
    // A reload returns values 1, 3, 2 and 5 for subtypes 7, 6, 5 and 4, and times 1 for every
    // item; the file text check below shows the same for subtype 5.
    const unsigned int expected[][2] = {{7, 1}, {6, 3}, {5, 2}, {4, 5}};
    for (const auto& e : expected) {
        ASSERT_TRUE(m_store.GetLightParam(9, 8, e[0], &uiTimes, &uiValue)) << e[0];
        EXPECT_EQ(uiValue, e[1]) << e[0];
        EXPECT_EQ(uiTimes, 1u) << e[0];
    }
    EXPECT_NE(platform::testing::ReadWholeFile(path).find("<LightItem IssuerID=\"9\" TicketMainType=\"8\" "
                                                            "TicketSubType=\"5\" Value=\"2\" Times=\"1\"/>"),
              std::string::npos);
    // Only the item list is replaced, so default value 2 is still read back.
    EXPECT_TRUE(m_store.GetLightDefaultValue(&uiTimes, &uiValue));  // the default element stays
    EXPECT_EQ(uiValue, 2u);

    // Sound items keep their own value and times.
    std::string sound = Write("AfcSoundParam.xml", "<xml><DefaultSoundParam Value=\"1\" Times=\"1\"/><TicketSoundParam>" +
                                                       Item("SoundItem", "IssuerID=\"1\" TicketMainType=\"1\" TicketSubType=\"1\" Value=\"1\" Times=\"1\"") +
                                                       "</TicketSoundParam></xml>");
    _SOUND_PARAM_LIST_ sounds;
    // Times 7 and value 3 come back unchanged, unlike the light items.
    sounds.soundList = {{3, 2, 1, 7, 3}};
    ASSERT_TRUE(m_store.SetSoundParamListToFile(sounds, sound.data()));
    ASSERT_TRUE(m_store.ParseSoundParam(sound.data()));
    ASSERT_TRUE(m_store.GetSoundParam(3, 2, 1, &uiTimes, &uiValue));
    EXPECT_EQ(uiTimes, 7u);
    EXPECT_EQ(uiValue, 3u);
}

// In each case the light writer must return false and leave the file byte for byte as written. The
// cases are a TicketLightParam with no items, an empty list, a file cut to 150 characters, and two
// TicketLightParam elements.
TEST_F(LightSoundTest, WritersLeaveTheFileAsItWasWhenTheyCannotWrite) {
    const std::string emptyList = "<xml>\n  <DefaultLightParam Value=\"2\" Times=\"3\"/>\n  <TicketLightParam></TicketLightParam>\n</xml>\n";
    struct {
        const char* pszName;
        std::string file;
        bool bEmptyList;
    } cases[] = {
        {"an empty item element", emptyList, false},
        {"an empty list", LightFile(kDefault, kItemA), true},
        {"not well-formed", LightFile(kDefault, kItemA).substr(0, 150), false},
        {"two item elements",
         "<xml><TicketLightParam>" + kItemA + "</TicketLightParam><TicketLightParam>" + kItemA + "</TicketLightParam></xml>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string path = Write("AfcLightParam.xml", c.file);
        _LIGHT_PARAM_LIST_ list;
        // Only the empty-list case passes an empty list; the other cases pass one item.
        if (!c.bEmptyList) list.lightList = {{9, 8, 7, 1, 5}};
        EXPECT_FALSE(m_store.SetLightParamListToFile(list, path.data()));
        EXPECT_EQ(platform::testing::ReadWholeFile(path), c.file);
    }
}

TEST_F(LightSoundTest, TheSampleFilesLoad) {
    // The sample files in the source tree must pass the same load checks as the files written by
    // these tests.
    const std::string dir = platform::testing::SourceDir() + "/config/sample/Config/SoundLightParam/";
    std::string light = dir + "AfcLightParam.xml";
    std::string sound = dir + "AfcSoundParam.xml";
    EXPECT_TRUE(m_store.ParseLightParam(light.data()));
    EXPECT_TRUE(m_store.ParseSoundParam(sound.data()));
}

}  // namespace
