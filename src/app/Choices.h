// The choices the window remembers from one start to the next, kept in the user's settings
// through the toolkit's settings store: an INI file under the user's config folder
// (~/.config/Tilvorn/Tilvorn.ini). A store made with `--defaults`, or one cleared by "start
// from the defaults", reads nothing and keeps nothing, and the window starts as it always did.
//
// A new choice is a member of TRememberedChoices with its default, and a row of kChoiceKeys
// (Choices.cpp) naming its key and the values it may take; Read and Write then carry it.
// Choices kept per printer (or per anything named by the user) go under PerNameKey.
#pragma once
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace tilvorn {

struct TRememberedChoices {
    QString OpenFolder;  // where the open dialog starts; empty: the current folder
    QString SaveFolder;  // where the save dialog starts
    int SheetMode = 0;  // 0: the printer's paper, 1: the sheet window's sheet
    QString PrinterName;  // empty: the system's default printer
    int SheetWidthMm = 210, SheetHeightMm = 297;  // the sheet window's sheet
    int SheetDpi = 300;
    // Margins typed by the user; absent, they follow the printer's strips.
    std::optional<int> MarginXMm, MarginYMm;
    int OverlapXMm = 5, OverlapYMm = 5;
    int Enlargement = 0;  // 0 smooth, 1 blocks
    int Effect = 0;  // 0 none, 1 dots
    bool Labels = false;  // assembly labels and map

    bool operator==(const TRememberedChoices&) const = default;
};

class TChoiceStore {
public:
    /// The user's settings file.
    static std::unique_ptr<TChoiceStore> User();
    /// Reads nothing and keeps nothing.
    static std::unique_ptr<TChoiceStore> None();
    /// The INI file at path.
    explicit TChoiceStore(const QString& iniPath);
    ~TChoiceStore();

    /// False for a store that reads and keeps nothing.
    bool Keeps() const { return settings_ != nullptr; }
    /// The file the choices are kept in; empty when nothing is kept.
    QString FileName() const;

    /// The kept choices; a choice not kept, or kept as something it cannot be, reads as its
    /// default.
    TRememberedChoices Read() const;
    /// Keeps the choices (written to the file at once).
    void Write(const TRememberedChoices& choices);
    /// "Start from the defaults": forgets every kept choice, and keeps nothing more until the
    /// program starts again.
    void Clear();

    /// A single kept value, for choices beyond TRememberedChoices; an invalid QVariant when
    /// nothing is kept under key.
    QVariant Value(const QString& key) const;
    void SetValue(const QString& key, const QVariant& value);
    /// group/name with name made safe for a key (a printer's name may hold / or \).
    static QString PerNameKey(const QString& group, const QString& name);

private:
    TChoiceStore() = default;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tilvorn
