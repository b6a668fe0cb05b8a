// The remembered choices in their INI file: kept and read back, values a hand-edited file
// gets wrong fall back to their defaults, and a cleared or `--defaults` store keeps nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/Choices.h"
#include "support/TestSupport.h"

namespace tilvorn::test {
namespace {

// Each name gets its own INI file in the "choices" temporary folder, so no test or hand-edited
// case reads values another one wrote.
QString IniPath(const std::string& name) { return QString::fromStdString(TempDir("choices") + "/" + name + ".ini"); }

// Binary mode keeps the text byte for byte, so the line breaks reach the store exactly as a hand
// edit would leave them.
void WriteText(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Writing through one store and reading through a new one on the same path proves the values went
// to the file; comparing whole structs checks every field at once.
TEST(Choices, WhatIsKeptReadsBackInANewStore) {
    const QString path = IniPath("roundtrip");
    TRememberedChoices kept;
    // The folder name holds non-ASCII letters, so the round trip also checks that the text keeps
    // its encoding in the file.
    kept.OpenFolder = "/home/ana/Pictures/Лето";
    kept.SaveFolder = "/tmp/posters";
    kept.SheetMode = 1;
    kept.PrinterName = "Office_Laser";
    kept.SheetWidthMm = 297;
    kept.SheetHeightMm = 420;
    kept.SheetDpi = 600;
    kept.MarginXMm = 7;
    // A zero is a typed value, unlike an empty optional, and has to read back as 0 rather than as
    // "not kept".
    kept.MarginYMm = 0;
    kept.OverlapXMm = 12;
    kept.OverlapYMm = 0;
    kept.Enlargement = 1;
    kept.Labels = true;
    kept.Effect = 1;
    TChoiceStore(path).Write(kept);
    EXPECT_EQ(TChoiceStore(path).Read(), kept);
    // Margins no longer typed are no longer kept: they follow the printer again.
    kept.MarginXMm.reset();
    // The second Write has to remove the key the first one stored; the next check fails if the old
    // 7 stays in the file.
    TChoiceStore(path).Write(kept);
    EXPECT_FALSE(TChoiceStore(path).Read().MarginXMm.has_value());
}

// A path nothing was written to reads as a default-built TRememberedChoices; the field checks pin
// the defaults the other tests compare against.
TEST(Choices, AFreshStoreGivesTheDefaults) {
    const TRememberedChoices defaults;
    EXPECT_EQ(TChoiceStore(IniPath("fresh")).Read(), defaults);
    EXPECT_EQ(defaults.OverlapXMm, 5);
    EXPECT_EQ(defaults.SheetDpi, 300);
    EXPECT_EQ(defaults.SheetMode, 0);
    EXPECT_FALSE(defaults.MarginXMm.has_value());
}

// A file edited by hand: each value that is not what its key takes is left at its default,
// the good ones beside it are read.
TEST(Choices, ValuesThatDoNotFitTheirKeyReadAsDefaults) {
    // Each case pairs the file's whole text with a predicate over what a store reads from it.
    struct Case {
        const char* line;
        std::function<bool(const TRememberedChoices&)> holds;
    };
    const TRememberedChoices d;
    // Examples traced: Mode=2 is rejected while Mode=1 is read, Dpi=0 and OverlapXMm=-3 fall back,
    // a quoted " 500" still reads as 500, and a bad margin leaves the optional empty rather than
    // setting a number.
    const Case cases[] = {
        {"[Sheet]\nMode=2\n", [&](auto& c) { return c.SheetMode == d.SheetMode; }},
        {"[Sheet]\nMode=1\n", [](auto& c) { return c.SheetMode == 1; }},
        {"[Sheet]\nDpi=abc\n", [&](auto& c) { return c.SheetDpi == d.SheetDpi; }},
        {"[Sheet]\nDpi=0\n", [&](auto& c) { return c.SheetDpi == d.SheetDpi; }},
        {"[Sheet]\nWidthMm=\" 500\"\n", [](auto& c) { return c.SheetWidthMm == 500; }},
        {"[Layout]\nOverlapXMm=-3\n", [&](auto& c) { return c.OverlapXMm == d.OverlapXMm; }},
        {"[Layout]\nMarginYMm=x\n", [](auto& c) { return !c.MarginYMm.has_value(); }},
        {"[Layout]\nMarginYMm=4\n", [](auto& c) { return c.MarginYMm == 4; }},
        {"[Output]\nLabels=perhaps\n", [&](auto& c) { return c.Labels == d.Labels; }},
        {"[Output]\nLabels=true\n", [](auto& c) { return c.Labels; }},
        {"[Output]\nEnlargement=7\n", [&](auto& c) { return c.Enlargement == d.Enlargement; }},
    };
    // The serial gives every case a separate file, so a value from an earlier case cannot leak
    // into a later read.
    int serial = 0;
    for (const Case& c : cases) {
        const QString path = IniPath("hand" + std::to_string(++serial));
        WriteText(path, c.line);
        // Streaming the case's text names which line failed.
        EXPECT_TRUE(c.holds(TChoiceStore(path).Read())) << c.line;
    }
}

TEST(Choices, StartingFromTheDefaultsForgetsEverythingAndKeepsNothingMore) {
    const QString path = IniPath("clear");
    TChoiceStore store(path);
    TRememberedChoices kept;
    kept.OverlapXMm = 20;
    kept.Labels = true;
    store.Write(kept);
    // A per-name value is stored too, so the final allKeys check shows that Clear removes those as
    // well.
    store.SetValue(TChoiceStore::PerNameKey("Calibration", "Office"), 1.01);
    store.Clear();
    EXPECT_FALSE(store.Keeps());
    EXPECT_EQ(store.Read(), TRememberedChoices{});
    // What the window does after the clear is not kept either.
    store.Write(kept);
    EXPECT_EQ(TChoiceStore(path).Read(), TRememberedChoices{});
    EXPECT_TRUE(QSettings(path, QSettings::IniFormat).allKeys().isEmpty());
}

// TChoiceStore::None has no file name; its writes and SetValue calls are dropped, so Read gives
// defaults and Value an invalid QVariant.
TEST(Choices, ADefaultsStoreReadsAndWritesNothing) {
    std::unique_ptr<TChoiceStore> none = TChoiceStore::None();
    EXPECT_FALSE(none->Keeps());
    EXPECT_TRUE(none->FileName().isEmpty());
    TRememberedChoices kept;
    kept.OverlapYMm = 9;
    none->Write(kept);
    none->SetValue("Anything", 3);
    EXPECT_EQ(none->Read(), TRememberedChoices{});
    EXPECT_FALSE(none->Value("Anything").isValid());
}

TEST(Choices, TheUserStoreIsAnIniFileUnderTheConfigFolder) {
    const std::string config = TempDir("choices-config");
    // The variable is set before User() so the path is built from it; it is unset at the end,
    // since EXPECT failures do not stop the test and later tests would otherwise see this folder.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
    std::unique_ptr<TChoiceStore> user = TChoiceStore::User();
    EXPECT_EQ(user->FileName().toStdString(), config + "/Tilvorn/Tilvorn.ini");
    TRememberedChoices kept;
    kept.SaveFolder = "/srv/out";
    user->Write(kept);
    EXPECT_TRUE(std::filesystem::exists(config + "/Tilvorn/Tilvorn.ini"));
    qunsetenv("XDG_CONFIG_HOME");
}

// A printer's name may hold the characters the store takes for groups.
TEST(Choices, ValuesPerNameKeepNamesWithSlashes) {
    const QString path = IniPath("pername");
    // This name holds backslashes and a slash, the characters INI groups use as separators; its
    // key has to differ from the plain name's.
    const QString a = TChoiceStore::PerNameKey("Calibration", "\\\\server\\Laser 5/A");
    const QString b = TChoiceStore::PerNameKey("Calibration", "Laser 5");
    EXPECT_NE(a, b);
    TChoiceStore(path).SetValue(a, 1.25);
    TChoiceStore(path).SetValue(b, 0.98);
    EXPECT_DOUBLE_EQ(TChoiceStore(path).Value(a).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(TChoiceStore(path).Value(b).toDouble(), 0.98);
    // Both values sit under one "Calibration" group, so the name's slashes opened no subgroups.
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).childGroups(), QStringList{"Calibration"});
}

}  // namespace
}  // namespace tilvorn::test
