// The settings table against what is written from it by hand: the daemon description
// packaging/wavory.xml must offer every setting with the table's names, ranges and
// defaults, and every value it passes must be one `wavory --set` accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/app/AppSettings.h"
#include "saver/SettingsTable.h"

namespace {

struct XmlElement {
    std::string tag;
    std::map<std::string, std::string> attributes;
    int select;  // the <select> it belongs to, or -1
};

// The description's elements in order; <option>s know their <select>.
std::vector<XmlElement> ReadDescription(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<XmlElement> elements;
    const std::regex tagPattern(R"(<(/?)([a-z_-]+)\b([^>]*)>)");
    const std::regex attributePattern(R"(([a-z_-]+)="([^"]*)\")");
    int select = -1, selects = 0;
    for (std::sregex_iterator t(xml.begin(), xml.end(), tagPattern), end; t != end; ++t) {
        const std::string tag = (*t)[2];
        if (tag == "select") {
            select = (*t)[1] == "/" ? -1 : selects++;
            continue;
        }
        XmlElement e{tag, {}, select};
        const std::string attributes = (*t)[3];
        for (std::sregex_iterator a(attributes.begin(), attributes.end(), attributePattern);
             a != end; ++a)
            e.attributes[(*a)[1]] = (*a)[2];
        elements.push_back(e);
    }
    return elements;
}

struct SetArgument {
    std::string name, value;
};

// The --set 'Name=value' arguments of one attribute.
std::vector<SetArgument> SetArguments(const std::string& attribute) {
    std::vector<SetArgument> sets;
    const std::regex setPattern(R"(--set '([^=']*)=([^']*)')");
    for (std::sregex_iterator s(attribute.begin(), attribute.end(), setPattern), end; s != end; ++s)
        sets.push_back({(*s)[1], (*s)[2]});
    return sets;
}

TEST(SettingsTable, DaemonDescriptionOffersEverySettingAsTheTableDescribesIt) {
    const std::string path = std::string(WAVORY_SOURCE_DIR) + "/packaging/wavory.xml";
    const std::vector<XmlElement> elements = ReadDescription(path);
    ASSERT_FALSE(elements.empty()) << path;

    std::set<int> described;
    std::map<int, std::set<int64_t>> selectValues;  // select -> values its options set
    std::map<int, int> selectSetting;               // select -> setting index
    std::map<int, int> selectPlainOptions;          // select -> options that set nothing
    for (const XmlElement& e : elements) {
        if (e.tag == "option" && e.select >= 0 && !e.attributes.count("arg-set"))
            ++selectPlainOptions[e.select];
        for (const char* which : {"arg", "arg-set", "arg-unset"}) {
            auto found = e.attributes.find(which);
            if (found == e.attributes.end()) continue;
            for (const SetArgument& set : SetArguments(found->second)) {
                const int index = SettingsIndex(set.name.c_str());
                ASSERT_GE(index, 0)
                    << "wavory.xml names \"" << set.name << "\", which is not in kSettingsTable "
                    << "(spelling as stored)";
                const SettingsInfo& info = kSettingsTable[index];
                described.insert(index);
                if (set.value == "%") {
                    // A control whose value the daemon fills in.
                    if (info.kind == SettingsText) {
                        EXPECT_EQ(e.tag, "file") << info.name;
                        continue;
                    }
                    ASSERT_EQ(e.tag, "number") << info.name;
                    EXPECT_EQ(e.attributes.at("low"), std::to_string(info.low)) << info.name;
                    EXPECT_EQ(e.attributes.at("high"), std::to_string(info.high)) << info.name;
                    EXPECT_EQ(e.attributes.at("default"), std::to_string(info.defaultValue))
                        << info.name;
                    continue;
                }
                AppSettingValue value;
                std::string error;
                ASSERT_TRUE(
                    AppSettingParse(set.name + "=" + set.value, AppRulesRun, &value, &error))
                    << "wavory.xml: " << error;
                // A control left at its default adds nothing, so that the saved
                // settings apply: what it adds is never the default.
                EXPECT_NE(value.number, info.defaultValue) << info.name << " in " << which;
                if (e.tag == "boolean") {
                    EXPECT_EQ(info.control, SettingsControlSwitch) << info.name;
                } else {
                    ASSERT_EQ(e.tag, "option") << info.name;
                    ASSERT_GE(e.select, 0);
                    EXPECT_EQ(info.control, SettingsControlChoice) << info.name;
                    selectValues[e.select].insert(value.number);
                    selectSetting[e.select] = index;
                }
            }
        }
    }
    for (int i = 0; i < kSettingsCount; ++i)
        EXPECT_TRUE(described.count(i))
            << "wavory.xml does not offer \"" << kSettingsTable[i].name << "\"";
    // Each choice: one plain option for the default, one option for every other value.
    for (const auto& [select, index] : selectSetting) {
        const SettingsInfo& info = kSettingsTable[index];
        std::set<int64_t> values = selectValues[select];
        EXPECT_EQ(selectPlainOptions[select], 1) << info.name;
        values.insert(info.defaultValue);
        EXPECT_EQ(static_cast<int64_t>(values.size()), info.high - info.low + 1) << info.name;
    }
}

}  // namespace
