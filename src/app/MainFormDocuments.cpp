// The main window's file branch: the window's progress bar, picture, poster width and split
// mode handed to the picture chain, which reads the file or renders it as a document.
#include <QCoreApplication>
#include <filesystem>

#include "poster/Documents.h"
#include "poster/Sources.h"
#include "app/MainForm.h"
#include "core/Exceptions.h"
#include "image/DIB.h"

namespace tilvorn {

void TForm1::OpenPicture(const std::string& fileName) {
    class TFormDocumentWindow : public TDocumentWindow {
    public:
        explicit TFormDocumentWindow(TForm1& form) : form_(form) {}
        void SetProgressMax(int maximum) override { form_.sProgressBar1->setMaximum(maximum); }
        void SetProgress(int position) override { form_.sProgressBar1->setValue(position); }
        void ProcessMessages() override { QCoreApplication::processEvents(); }
        TDIB* SourceImage() override { return form_.SourceImage.get(); }
        void ReplaceSourceImage(std::unique_ptr<TDIB> picture) override { form_.SourceImage = std::move(picture); }
        void SetNewWidth(int width) override { form_.SetNewWidth(width); }
        void SelectSplitModeAsIs() override {
            form_.sComboBox2->setCurrentIndex(int(TSplitMode::AsIs));
            form_.sComboBox2Change();
        }

    private:
        TForm1& form_;
    };
    TFormDocumentWindow window(*this);
    // A file that cannot be read leaves the picture there was; its message names the file.
    TDIB before;
    const TDIB* const pictureBefore = SourceImage.get();
    const bool hadPicture = SourceImage != nullptr;
    if (hadPicture) before.Assign(*SourceImage);  // shares the pixels, copies nothing
    const TPictureOrigin originBefore = PictureOrigin;
    auto restore = [&] {
        PictureOrigin = originBefore;
        if (SourceImage.get() == pictureBefore) return;  // still the picture there was
        if (!hadPicture) {
            SourceImage.reset();
            return;
        }
        auto picture = std::make_unique<TDIB>();
        picture->Assign(before);
        SourceImage = std::move(picture);
    };
    try {
        OpenPictureFile(window, fileName, PictureOrigin);
    } catch (const EAbort&) {
        restore();
        throw;
    } catch (const std::bad_alloc&) {
        restore();
        throw;
    } catch (const std::exception& error) {
        restore();
        const std::string reason = error.what();
        const std::string name = std::filesystem::path(fileName).filename().string();
        if (reason.find(name) != std::string::npos) throw;
        throw Exception(Extra(TExtraText::OpenFailed)
                            .arg(QString::fromStdString(fileName), QString::fromStdString(reason))
                            .toStdString());
    }
}

}  // namespace tilvorn
