// Every dialog from the keyboard alone: it opens with the focus on the first field to fill, and
// Tab walks it top to bottom, left to right.

#include "UiSandbox.h"
#include "core/Settings/Settings.h"
#include "ui/DigiForm/DigiForm.h"
#include "ui/GeneralForm/GeneralForm.h"
#include "ui/LabelForm/LabelDialogs.h"
#include "ui/LabelForm/LabelForm.h"
#include "ui/ScalesForm/ScalesForm.h"
#include <QDialog>
#include <QTest>
#include <functional>
#include <memory>

using namespace Plumeria;
using namespace Plumeria::Test;

namespace {

std::vector<TNetAdapter> OneAdapter()
{
    return {{"127.0.0.1", "lo"}};
}

TLoaderSettings TwoScales(bool WithFolder)
{
    TLoaderSettings Settings;
    Settings.AutoUpdate = false;
    if (WithFolder)
        Settings.WatchFolder = "/tmp/exchange";
    Settings.Scales = {MakeScale("Весы 1", "127.0.0.5", 2005, TScaleKind::skDigi, "SM-100", "*"),
                       MakeScale("Весы 2", "127.0.0.6", 2006, TScaleKind::skDigi, "SM-100", "*")};
    return Settings;
}

// Shows one of the windows and looks at it: the name of the control that has the focus once the
// window is active, and the Tab order's fault.
struct TLook
{
    QString Focus;
    QString TabFault;
    bool Came = false;
};

TLook LookAt(QDialog& Dialog)
{
    TLook Look;
    Dialog.show();
    Look.Came = QTest::qWaitForWindowActive(&Dialog);
    const QWidget* Focus = Dialog.focusWidget();
    Look.Focus = Focus ? Focus->objectName() : QString();
    Look.TabFault = TabOrderFault(Dialog);
    return Look;
}

// The same for a dialog that a function opens modally.
TLook LookAtModal(const std::function<void()>& Open)
{
    TLook Look;
    const bool Closed = DriveModal<QDialog>(Open, [&Look](QDialog& Dialog) {
        Look = LookAt(Dialog);
        Dialog.reject();
    });
    Look.Came = Look.Came && Closed;
    return Look;
}

using TOpener = std::function<TLook()>;

} // namespace

Q_DECLARE_METATYPE(TOpener)

class TDialogKeyboardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { FBox = std::make_unique<TUiSandbox>(); }
    void cleanup() { FBox.reset(); }

    void EveryDialogOpensOnItsFirstFieldAndTabsTopToBottom_data()
    {
        QTest::addColumn<TOpener>("Open");
        QTest::addColumn<QString>("FirstField");

        // Without a folder to watch nothing works yet: that is the field to fill first.
        QTest::newRow("general, first start") << TOpener([] {
            TfrmGeneral Dialog(nullptr, OneAdapter);
            Dialog.LoadFrom(TwoScales(false));
            return LookAt(Dialog);
        }) << QStringLiteral("edtWatch");
        QTest::newRow("general") << TOpener([] {
            TfrmGeneral Dialog(nullptr, OneAdapter);
            Dialog.LoadFrom(TwoScales(true));
            return LookAt(Dialog);
        }) << QStringLiteral("chkRunWithWindows");
        QTest::newRow("scales") << TOpener([] {
            TLoaderSettings Settings = TwoScales(true);
            TfrmScales Dialog;
            Dialog.Open(&Settings, {});
            return LookAt(Dialog);
        }) << QStringLiteral("lvScales");
        QTest::newRow("DIGI scale") << TOpener([] {
            const TLoaderSettings Settings = TwoScales(true);
            TfrmDigi Dialog(nullptr, OneAdapter);
            Dialog.Prepare(&Settings, TScaleConfig{}, false);
            return LookAt(Dialog);
        }) << QStringLiteral("edtHost");
        // Its first control, at the top left: a layout is opened or made before anything else.
        QTest::newRow("label designer") << TOpener([] {
            TfrmLabel Dialog;
            return LookAt(Dialog);
        }) << QStringLiteral("btnOpen");
        QTest::newRow("label size") << TOpener([] {
            return LookAtModal([] {
                int Width = 58;
                int Height = 60;
                AskLabelSize(nullptr, Width, Height);
            });
        }) << QStringLiteral("edtWidth");
        QTest::newRow("label upload") << TOpener([] {
            return LookAtModal([] {
                AskUploadScales(nullptr, {{QStringLiteral("Весы 1"), 0, true},
                                          {QStringLiteral("Весы 2"), 1, false}});
            });
        }) << QStringLiteral("lstScales");
    }

    void EveryDialogOpensOnItsFirstFieldAndTabsTopToBottom()
    {
        QFETCH(TOpener, Open);
        QFETCH(QString, FirstField);
        const TLook Look = Open();
        QVERIFY(Look.Came);
        QCOMPARE(Look.Focus, FirstField);
        QVERIFY2(Look.TabFault.isEmpty(), qPrintable(Look.TabFault));
    }

private:
    std::unique_ptr<TUiSandbox> FBox;
};

QTEST_MAIN(TDialogKeyboardTest)
#include "DialogKeyboardTest.moc"
