// Add-ins named on the workbench's command line: one that does not start
// stops the script mode with why, before any command runs.
#include "workbenchfixture.h"

#include <QProcess>

namespace wbtest {
namespace {

struct ScriptRun {
    int Status = -1;
    QStringList Lines;
};

ScriptRun RunScript(const QString& Folder, const QStringList& Args, const QByteArray& Script) {
    QProcess P;
    P.setWorkingDirectory(Folder);
    P.start(ARBOLYN_WORKBENCH, Args + QStringList{"--script", "-"});
    EXPECT_TRUE(P.waitForStarted());
    P.write(Script);
    P.closeWriteChannel();
    EXPECT_TRUE(P.waitForFinished(60000));
    ScriptRun R;
    R.Status = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    R.Lines = QString::fromUtf8(P.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return R;
}

class CommandLineAddInTest : public WorkbenchTest {};

// A copy of the add-in at another path beside the default one: refused,
// naming both, and the script does not run; alone, the copy is the add-in.
TEST_F(CommandLineAddInTest, ACopyOfTheDefaultAddInDoesNotStartTwice) {
    const std::string Copy = Path("libarbolyn.so");
    fs::copy_file(ARBOLYN_ADDIN_PATH, Copy);
    const QByteArray Script = "open Small.qpr\nmenu ViewArbolynItem\nwindow\n";
    ScriptRun Twice = RunScript(QString::fromStdString(Folder),
                                {"--addin", QString::fromStdString(Copy)}, Script);
    EXPECT_EQ(Twice.Status, 1);
    EXPECT_EQ(Twice.Lines, QStringList{QString::fromStdString(
                               "error: cannot start add-in " + Copy +
                               ": an expert with the ID \"Corvane.Arbolyn\" is already loaded "
                               "from " +
                               ARBOLYN_ADDIN_PATH)});
    ScriptRun Alone =
        RunScript(QString::fromStdString(Folder),
                  {"--no-default-addin", "--addin", QString::fromStdString(Copy)}, Script);
    EXPECT_EQ(Alone.Status, 0) << Alone.Lines.join('\n').toStdString();
    ASSERT_EQ(Alone.Lines.size(), 1);
    EXPECT_TRUE(Alone.Lines[0].startsWith("window: exists=1 visible=1"))
        << Alone.Lines[0].toStdString();
}

} // namespace
} // namespace wbtest
