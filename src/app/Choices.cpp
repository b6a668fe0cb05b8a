/*
 * Keeps the user's remembered choices in an INI settings file and turns them back into typed
 * fields. One table maps each settings key to a member of TRememberedChoices and, for whole
 * numbers, the range the value may take. Read and Write both walk that table, so an entry added
 * there is read and written alike. A store made by None, or one that Clear has emptied, has no
 * settings object, and each method that touches settings then does nothing or returns an empty
 * value. Read keeps the default of any field whose stored text is absent, out of range or not
 * understood.
 */
#include "app/Choices.h"

#include <QUrl>
#include <type_traits>
#include <variant>

namespace tilvorn {

namespace {

using TChoiceMember = std::variant<QString TRememberedChoices::*, int TRememberedChoices::*, bool TRememberedChoices::*,
                                   std::optional<int> TRememberedChoices::*>;

struct TChoiceKey {
    const char* key;
    TChoiceMember member;
    // Left at 0 where an entry gives no range; only whole-number members consult them.
    int least = 0, most = 0;  // the whole numbers it may take
};

// Lengths in millimetres and resolutions as the window's own fields accept them.
constexpr int kMostMm = 100000;
constexpr int kMostDpi = 9600;

// The type each member pointer holds picks how Read parses the entry and how Write stores it.
const TChoiceKey kChoiceKeys[] = {
    {"Folders/Open", &TRememberedChoices::OpenFolder},
    {"Folders/Save", &TRememberedChoices::SaveFolder},
    {"Sheet/Mode", &TRememberedChoices::SheetMode, 0, 1},
    {"Sheet/Printer", &TRememberedChoices::PrinterName},
    {"Sheet/WidthMm", &TRememberedChoices::SheetWidthMm, 1, kMostMm},
    {"Sheet/HeightMm", &TRememberedChoices::SheetHeightMm, 1, kMostMm},
    {"Sheet/Dpi", &TRememberedChoices::SheetDpi, 1, kMostDpi},
    {"Layout/MarginXMm", &TRememberedChoices::MarginXMm, 0, kMostMm},
    {"Layout/MarginYMm", &TRememberedChoices::MarginYMm, 0, kMostMm},
    {"Layout/OverlapXMm", &TRememberedChoices::OverlapXMm, 0, kMostMm},
    {"Layout/OverlapYMm", &TRememberedChoices::OverlapYMm, 0, kMostMm},
    {"Output/Enlargement", &TRememberedChoices::Enlargement, 0, 1},
    {"Output/Labels", &TRememberedChoices::Labels},
    {"Output/Effect", &TRememberedChoices::Effect, 0, 1},
};

std::optional<int> WholeNumber(const QVariant& value, const TChoiceKey& key) {
    bool ok = false;
    // Trimmed, so " 300 " reads as 300; "300dpi" fails toInt. A range miss is refused too:
    // Sheet/Dpi = 12000 exceeds kMostDpi (9600), so the field keeps its default.
    const int number = value.toString().trimmed().toInt(&ok);
    if (!ok || number < key.least || number > key.most) return std::nullopt;
    return number;
}

std::optional<bool> Switch(const QVariant& value) {
    const QString text = value.toString().trimmed().toLower();
    // After lowering, "TRUE" counts as true; text such as "yes" gives no value and leaves the
    // field unchanged.
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<TChoiceStore> TChoiceStore::User() {
    std::unique_ptr<TChoiceStore> store(new TChoiceStore());
    store->settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tilvorn", "Tilvorn");
    return store;
}

std::unique_ptr<TChoiceStore> TChoiceStore::None() { return std::unique_ptr<TChoiceStore>(new TChoiceStore()); }

TChoiceStore::TChoiceStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

TChoiceStore::~TChoiceStore() = default;

QString TChoiceStore::FileName() const { return settings_ ? settings_->fileName() : QString(); }

TRememberedChoices TChoiceStore::Read() const {
    TRememberedChoices choices;
    if (!settings_) return choices;
    for (const TChoiceKey& key : kChoiceKeys) {
        const QVariant value = settings_->value(key.key);
        // A key absent from the file yields an invalid QVariant, so the field keeps its default.
        if (!value.isValid()) continue;
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(choices.*member)>;
                // Text is taken as stored, unchecked; int and optional<int> members both fall to
                // the last branch, so both get the range check.
                if constexpr (std::is_same_v<T, QString>) {
                    choices.*member = value.toString();
                } else if constexpr (std::is_same_v<T, bool>) {
                    if (auto on = Switch(value)) choices.*member = *on;
                } else if (auto number = WholeNumber(value, key)) {
                    choices.*member = *number;
                }
            },
            key.member);
    }
    return choices;
}

void TChoiceStore::Write(const TRememberedChoices& choices) {
    if (!settings_) return;
    for (const TChoiceKey& key : kChoiceKeys) {
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(choices.*member)>;
                // An empty optional removes its key, so the next Read leaves the field empty
                // instead of finding an older number.
                if constexpr (std::is_same_v<T, std::optional<int>>) {
                    if (choices.*member)
                        settings_->setValue(key.key, *(choices.*member));
                    else
                        settings_->remove(key.key);
                } else {
                    settings_->setValue(key.key, choices.*member);
                }
            },
            key.member);
    }
    // Pushes the values to the file now, not whenever QSettings would sync on its own.
    settings_->sync();
}

void TChoiceStore::Clear() {
    if (!settings_) return;
    settings_->clear();
    settings_->sync();
    // With the settings object gone, the store acts like one from None: later Write and SetValue
    // calls write nothing.
    settings_.reset();
}

QVariant TChoiceStore::Value(const QString& key) const { return settings_ ? settings_->value(key) : QVariant(); }

void TChoiceStore::SetValue(const QString& key, const QVariant& value) {
    if (!settings_) return;
    settings_->setValue(key, value);
    settings_->sync();
}

// Each name becomes one key under the group: "a/b" in group "G" gives "G/a%2Fb", never a subgroup.
QString TChoiceStore::PerNameKey(const QString& group, const QString& name) {
    // Percent-encoded: the settings store takes / and \ in a key for groups.
    return group + '/' + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

}  // namespace tilvorn
