// The script runner: start and stop, output and error reports, warnings, the argument table,
// the JSON support and the boot chunk.
#include "CLuaApi.h"
#include "DeskTestSupport.h"
#include "Define.h"
#include "LuaRunner.h"
#include "ScriptTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdio>

using namespace ScriptTest;

namespace {

CLuaApi *host() { return CLuaApi::getInstance(); }

class Runner : public ::testing::Test {
protected:
    void TearDown() override
    {
        host()->stopLua();
        removeScript();
    }
};

} // namespace

TEST_F(Runner, ScriptIsReadFromTheCacheFolderBelowTheProgram)
{
    const QString path = getUpdateFirmwareLuaFile();
    EXPECT_EQ(path, QCoreApplication::applicationDirPath() + "/config/releasetmp/updatefirmware.lua");
    // The program folder is not ASCII: the script is still found and loaded.
    EXPECT_NE(path.toUtf8(), path.toLatin1());
    Output out;
    restartWith("print('loaded')\n");
    EXPECT_TRUE(host()->isLuaRun());
    // The start message comes first, ahead of anything the script prints while it loads.
    EXPECT_EQ(out.text(), "lua script is running....\nloaded\n");
}

TEST_F(Runner, StartWithoutScriptAndStopWithoutRun)
{
    removeScript();
    DeskTest::MessageCollector log;
    Output out;
    host()->startLua();
    EXPECT_FALSE(host()->isLuaRun());
    // A missing script is not an error for the start: nothing is printed and no run begins.
    EXPECT_TRUE(out.pieces.isEmpty());
    QString reason = "kept";
    EXPECT_FALSE(host()->isCanUseTool(reason).hasValue());
    host()->stopLua();
    // stopLua prints its message even though there was no run to stop, as a single piece with both
    // line ends.
    ASSERT_EQ(out.pieces.size(), 1);
    EXPECT_EQ(out.pieces[0].first, "lua script has stop\n\n");
    EXPECT_EQ(out.pieces[0].second, QtDebugMsg);
    EXPECT_TRUE(log.contains("lua print:lua script has stop\n\n"));
}

TEST_F(Runner, SecondStartDuringARunDoesNothing)
{
    restartWith("print('top level')\n");
    Output out;
    host()->startLua();
    EXPECT_TRUE(out.pieces.isEmpty());
    EXPECT_TRUE(host()->isLuaRun());
}

TEST_F(Runner, PrintSendsEachPieceToLogAndConsole)
{
    // Both collectors must exist before the restart, since the script prints while it loads.
    DeskTest::MessageCollector log;
    Output out;
    restartWith("print('a', 1)\nprint('x\\0y')\nprint(nil, true, 2.5)\n");
    // Every argument, every tab between arguments and every line end arrives as a piece of its
    // own: print('a', 1) gives "a", tab, "1", newline. Text after a zero byte is lost, so 'x\0y'
    // arrives as "x".
    const QStringList expected = {"lua script is running....\n", "a", "\t", "1", "\n", "x", "\n",
                                  "nil", "\t", "true", "\t", "2.5", "\n"};
    QStringList got;
    for (const auto &p : out.pieces) {
        got << p.first;
        EXPECT_EQ(p.second, QtDebugMsg);
    }
    EXPECT_EQ(got, expected);
    const QStringList lines = log.messages();
    EXPECT_TRUE(lines.contains("lua print:a"));
    EXPECT_TRUE(lines.contains("lua print:\t"));
    EXPECT_TRUE(lines.contains("lua print:1"));
    EXPECT_TRUE(lines.contains("lua print:x")); // cut at the zero byte
}

TEST_F(Runner, ErrorReportsCarryTheProgramPathAndATraceback)
{
    const QString exe = QCoreApplication::applicationFilePath();
    // Each row fails at another stage or with another kind of error object. A table without
    // __tostring is described by its type, while one with __tostring supplies the message itself.
    struct Case {
        const char *name;
        QByteArray script;
        const char *message;
    } cases[] = {
        {"syntax error", fixture("syntax_error.lua"), "updatefirmware.lua:2: unexpected symbol near '='"},
        {"error in top-level code", "local t = nil\nprint(t.x)\n", "attempt to index a nil value (local 't')"},
        {"error object without text", "error({})\n", "(error object is a table value)"},
        {"error object with __tostring", "error(setmetatable({}, {__tostring = function() return 'told' end}))\n",
         "told"},
        {"module not found", "require('no_such_module')\n", "module 'no_such_module' not found"},
    };
    for (const Case &c : cases) {
        DeskTest::MessageCollector log;
        Output out;
        restartWith(c.script);
        // A script that fails while loading still counts as running: the state is kept, so
        // functions defined before the error can be called.
        EXPECT_TRUE(host()->isLuaRun()) << c.name;
        QList<QPair<QString, QtMsgType>> errors;
        for (const auto &p : out.pieces)
            if (p.second == QtCriticalMsg)
                errors << p;
        // A report consists of two error pieces, the program path with ": " and then the message
        // with its traceback. Ordinary output, such as the start message, is filtered out above.
        ASSERT_EQ(errors.size(), 2) << c.name;
        EXPECT_EQ(errors[0].first, exe + ": ") << c.name;
        EXPECT_TRUE(errors[1].first.contains(c.message)) << c.name << ": " << errors[1].first.toStdString();
        EXPECT_TRUE(errors[1].first.contains("stack traceback:")) << c.name;
        EXPECT_TRUE(errors[1].first.endsWith('\n')) << c.name;
        EXPECT_TRUE(log.contains("lua print error:" + exe + ": ")) << c.name;
    }
}

TEST_F(Runner, GlobalsDefinedBeforeAFailureStayUsable)
{
    // A chunk runs from top to bottom, so getCabType exists by the time of the error and
    // getCabVersion is not yet assigned.
    restartWith("function getCabType() return 'big' end\nerror('late failure')\nfunction getCabVersion() return 'V2' end\n");
    EXPECT_EQ(show(host()->getCabType()), "\"big\"");
    EXPECT_EQ(show(host()->getCabVersion()), "none");
}

TEST_F(Runner, WarningsFollowTheControlMessages)
{
    Output out;
    // Warnings are off at the start and a single '@on' or '@off' switches them. Traced through:
    // the first text is dropped, 'first ' and 'part' make one warning of four pieces, 'gone' is
    // dropped, '@unknown' is swallowed without output and 'again' is shown.
    restartWith("warn('ignored while off')\nwarn('@on')\nwarn('first ', 'part')\nwarn('@off')\nwarn('gone')\n"
                "warn('@on')\nwarn('@unknown')\nwarn('again')\n");
    QStringList errors;
    for (const auto &p : out.pieces)
        if (p.second == QtCriticalMsg)
            errors << p.first;
    const QStringList expected = {"Lua warning: ", "first ", "part", "\n", "Lua warning: ", "again", "\n"};
    EXPECT_EQ(errors, expected);
}

TEST_F(Runner, DebugConsoleReadsCommandsUntilCont)
{
    QTemporaryDir dir;
    DeskTest::writeFile(dir.filePath("stdin"), "print('dbg')\nerror('bad command')\ncont\nprint('never')\n");
    // debug.debug() reads the standard input of the process, so the file takes its place. The
    // stream has to be redirected before the script starts, because the script blocks on it while
    // loading.
    ASSERT_NE(std::freopen(dir.filePath("stdin").toLocal8Bit().constData(), "r", stdin), nullptr);
    Output out;
    restartWith("debug.debug()\nprint('after')\n");
    // The line after cont is still unread in the stream. Switching to /dev/null keeps it from
    // later readers and lets go of the file in the temporary folder.
    std::freopen("/dev/null", "r", stdin);
    QStringList pieces;
    for (const auto &p : out.pieces)
        pieces << (p.second == QtCriticalMsg ? "E:" : "") + p.first;
    // There are three prompts for the three lines read: the print, the failing command and cont.
    // An error in a command is reported and the console goes on; after cont the script continues
    // with its next line.
    const QStringList expected = {"lua script is running....\n", "E:lua_debug> ", "dbg", "\n", "E:lua_debug> ",
                                  "E:(debug command):1: bad command\n", "E:lua_debug> ", "after", "\n"};
    EXPECT_EQ(pieces, expected);
}

TEST_F(Runner, ArgTableAndStandardLibraries)
{
    Output out;
    // As with the standalone Lua interpreter, arg[0] is the script and arg[-1] the program. No
    // further arguments are passed, so #arg is 0 and arg[1] is nil.
    restartWith("print(arg[-1], arg[0], #arg, arg[1])\n"
                "print(type(io.open), type(os.time), type(utf8.char), type(debug.traceback), type(coroutine.wrap))\n"
                "print(VelmoJson._version, type(VelmoGetConnectedIP))\n");
    const QString expected = QCoreApplication::applicationFilePath() + "\t" + getUpdateFirmwareLuaFile()
        + "\t0\tnil\nfunction\tfunction\tfunction\tfunction\tfunction\n0.1.2\tfunction\n";
    EXPECT_EQ(out.text(), "lua script is running....\n" + expected);
}

TEST_F(Runner, JsonSupport)
{
    Output out;
    restartWith(fixture("json_checks.lua"));
    // The checks are made in Lua inside the fixture, so a failed one would arrive as error output.
    // The closing line shows that the script reached its end.
    EXPECT_EQ(out.text(QtCriticalMsg), "");
    EXPECT_TRUE(out.text().endsWith("json checks passed\n")) << out.text().toStdString();
}

TEST_F(Runner, BootChunk)
{
    // The chunk holds the JSON source first, then puts the script's folder in front of
    // package.path, then requires the script. The folder goes into a Lua string, so its quotes are
    // escaped, and the module name ends at the first dot of the file name: a.b.lua gives "a".
    const QByteArray chunk = luaBootChunk("-- json\n", "/opt/pd \"x\"/config/a.b.lua");
    EXPECT_EQ(chunk, "-- json\n\r\npackage.path=\"/opt/pd \\\"x\\\"/config/?.lua;\"..package.path\r\n"
                     "require(\"a\")\r\n");
}

TEST_F(Runner, ScriptIsRequiredByItsBaseName)
{
    // A script named a.b.lua is required as module "a"; a folder with a quote in its name works.
    QTemporaryDir dir(QDir::tempPath() + "/praxa \"q\"-XXXXXX");
    // Both files exist so that the output tells which one ran: require("a") looks for ?.lua with
    // "a" filled in and finds a.lua, not the file that was named.
    DeskTest::writeFile(dir.filePath("a.b.lua"), "print('a.b.lua ran')\n");
    DeskTest::writeFile(dir.filePath("a.lua"), "print('a.lua ran')\nfunction getCabType() return 'from a' end\n");
    Output out;
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
    const QByteArray script = dir.filePath("a.b.lua").toUtf8();
    // The array only borrows the bytes of exe and script, so both must live until the runner has
    // returned.
    const char *argv[] = {exe.constData(), script.constData(), nullptr};
    lua_State *L = nullptr;
    EXPECT_EQ(luaRunner(2, argv, L), 1);
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(out.text(), "lua script is running....\na.lua ran\n");
    // The stopper takes the pointer by reference and sets it to null, so no stale state is left
    // behind.
    luaStopper(L);
    EXPECT_EQ(L, nullptr);
}

// The error reports name the script's files whole up to 299 bytes and by their last 296 bytes
// beyond; a source text of one line up to 284 bytes shows whole too.
TEST_F(Runner, ErrorReportsNameLongFilesWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder below dir that makes folder + "/" + file exactly length bytes long.
    const auto pathOf = [&](int length, const QString &file) {
        QString folder = dir.path();
        // This is the number of bytes still to be filled by folder names, each with its slash,
        // after room for the file name and the slash before it is set aside.
        int left = length - int(folder.toUtf8().size()) - 1 - int(file.toUtf8().size());
        while (left > 0) {
            // A single name is capped at 200 bytes because common file systems allow no more than
            // 255. With 250 bytes left, the loop adds a slash and 200 letters, then a slash and 48
            // letters, and ends at exactly 0.
            const int part = qMin(left - 1, 200);
            folder += QLatin1Char('/') + QString(qMax(part, 1), QLatin1Char('d'));
            left -= qMax(part, 1) + 1;
        }
        // A length that cannot be met exactly, for example because the temporary folder's own path
        // is too long, is reported here.
        EXPECT_EQ(left, 0) << length;
        QDir().mkpath(folder);
        return folder + QLatin1Char('/') + file;
    };
    const QByteArray line(200, 'x');
    // The long one-line source has 16 + 200 + 100 = 316 bytes; 285 of them are shown, the 16 of
    // the code, the 200 and 69 more, followed by "...". A source with a line break is cut at the
    // end of its first line and gets the dots even when that line is short. The 216-byte source
    // fits and shows whole.
    struct Case {
        const char *name;
        int length;
        QByteArray script, helper;
        QStringList expected; // texts of the report, %1 the script's shown name, %2 the helper's
    } cases[] = {
        {"syntax error", 150, "local a = = 1\n", {}, {"%1:1: unexpected symbol near '='"}},
        {"error in a required file", 180, "require('helper')\n", "local t = nil\nprint(t.x)\n",
         {"%2:2: attempt to index a nil value (local 't')", "\n\t%2:2: in main chunk", "\n\t%1:1: in main chunk"}},
        {"syntax error in a required file", 299, "require('helper')\n", "return = 1\n", {"\n\t%2:1: unexpected symbol near '='"}},
        {"name beyond 299 bytes", 420, "error('boom')\n", {}, {"%1:1: boom", "\n\t%1:1: in main chunk"}},
        {"source text of one line", 100, "load('error(\"boom\") --" + line + "')()\n", {},
         {"[string \"error(\"boom\") --" + QString::fromLatin1(line) + "\"]:1: boom"}},
        {"source text beyond 284 bytes", 100, "load('error(\"boom\") --" + line + line.left(100) + "')()\n", {},
         {"[string \"error(\"boom\") --" + QString::fromLatin1(line) + QString(69, QLatin1Char('x')) + "...\"]:1: boom"}},
        {"source text of two lines", 100, "load('local t = nil --" + line + "\\nreturn t.x')()\n", {},
         {"[string \"local t = nil --" + QString::fromLatin1(line) + "...\"]:2: attempt to index a nil value (local 't')"}},
    };
    // The number gives each case its own script name; the cases of equal length would otherwise
    // share one file in the same folder.
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString script = pathOf(c.length, QStringLiteral("s%1.lua").arg(++round));
        ASSERT_EQ(script.toUtf8().size(), c.length);
        DeskTest::writeFile(script, c.script);
        const QString helper = QFileInfo(script).absolutePath() + QStringLiteral("/helper.lua");
        // A helper left as {} is a null QByteArray, which means that the case needs no second
        // file.
        if (!c.helper.isNull())
            DeskTest::writeFile(helper, c.helper);
        // This repeats the expected shortening: a path of 420 bytes becomes "..." and its last 296
        // bytes, 299 in all. In the 299-byte case the script's name shows whole, but helper.lua is
        // four letters longer than s3.lua, so its path has 303 bytes and is shortened.
        const auto shown = [](const QString &file) {
            const QByteArray bytes = file.toUtf8();
            return bytes.size() <= 299 ? file : QStringLiteral("...") + QString::fromUtf8(bytes.right(296));
        };
        Output out;
        const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
        const QByteArray path = script.toUtf8();
        const char *argv[] = {exe.constData(), path.constData(), nullptr};
        lua_State *L = nullptr;
        luaRunner(2, argv, L);
        // The state is closed before the report is read. A failing script also leaves a state that
        // has to be closed.
        luaStopper(L);
        const QString report = out.text(QtCriticalMsg);
        // replace() changes the string it is called on, so it works on a copy of the expected
        // text.
        for (const QString &text : c.expected)
            EXPECT_TRUE(report.contains(QString(text).replace("%1", shown(script)).replace("%2", shown(helper))))
                << report.toStdString();
        // Cases of equal length share a folder, so a helper left there could be found by a later
        // one.
        QFile::remove(helper);
    }
}

TEST(RunnerDeath, PanicIsReportedAsErrorOutput)
{
    // In this style the child process runs the test binary again from the start of this test
    // instead of going on from a fork. The print function is cleared in the child only, and
    // lua_error outside a protected call leads to the panic handler, whose text on stderr is
    // matched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            g_pfnPrint = nullptr;
            lua_State *L = luaNewHostState();
            lua_pushstring(L, "boom");
            lua_error(L);
        },
        "PANIC: unprotected error in call to Lua API \\(boom\\)");
}
