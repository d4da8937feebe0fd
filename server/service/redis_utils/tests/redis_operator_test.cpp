// The redis client against the real redis-server of the virtual controller; values are read
// back with redis-cli.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "redis_operator.h"
#include "vc_testsupport.h"

namespace {

using namespace std::chrono_literals;

// A write to a connection the server has closed must fail, not end the test.
const bool kPipeIgnored = (signal(SIGPIPE, SIG_IGN), true);

// Runs redis-cli as a client of its own, so what it reads does not depend on the connection under
// test. Without "-n" it works in database 0; its output ends in a newline, which the expected
// texts include.
std::string cli(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"redis-cli", "--raw"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vc::run(argv).output;
}

// Takes the number after the eight characters of "running ", so "running 412" gives 412; another
// status gives -1.
int redisPid()
{
    std::string status = vc::ctl({"status", "redis"}).output;  // "running PID"
    return status.rfind("running ", 0) == 0 ? std::stoi(status.substr(8)) : -1;
}

// Gives each test a running server with no keys in any database, even when an earlier test ended
// with the server stopped.
class Redis : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (redisPid() < 0) {
            ASSERT_EQ(vc::ctl({"start", "redis"}).status, 0);
        }
        cli({"FLUSHALL"});
    }
};

TEST_F(Redis, SelectSetAndGet)
{
    vc::LogCursor cursor;
    RedisOperator redis(6379, "127.0.0.1");
    ASSERT_TRUE(redis.isCtxReady());
    EXPECT_EQ(cursor.count("create redis operator 127.0.0.1:6379 done!"), 1);

    ASSERT_EQ(redis.setIndex(12), 0);
    // Blanks, a tab, quotes and shell characters would show up any splitting or quoting on the way
    // to the server.
    const std::string value = "1.500000, two words,\ttab \"quoted\" 'single' ;$(x)";
    EXPECT_EQ(redis.setSomeStringVal("joint", value), 0);
    EXPECT_EQ(cli({"-n", "12", "--raw", "GET", "joint"}), value + "\n");
    // The key is absent from database 0, so the select really moved this connection.
    EXPECT_EQ(cli({"-n", "0", "EXISTS", "joint"}), "0\n");

    // Filled beforehand, so that the checks show val is overwritten, also by the empty result of a
    // missing key.
    std::string read = "left over";
    EXPECT_EQ(redis.getSomeStringVal("joint", read), 0);
    EXPECT_EQ(read, value);
    EXPECT_EQ(redis.getSomeStringVal("missing", read), 0);
    EXPECT_EQ(read, "");
    cli({"-n", "12", "SET", "empty", ""});
    read = "x";
    EXPECT_EQ(redis.getSomeStringVal("empty", read), 0);
    EXPECT_EQ(read, "");
}

TEST_F(Redis, ErrorRepliesFail)
{
    RedisOperator redis(6379, "127.0.0.1");
    ASSERT_EQ(redis.setIndex(12), 0);

    // An unknown database: the connection stays in database 12.
    vc::LogCursor cursor;
    EXPECT_EQ(redis.setIndex(99), -1);
    EXPECT_EQ(cursor.count("redis select 99 failed: ERR DB index is out of range"), 1);
    EXPECT_EQ(redis.setSomeStringVal("after", "v"), 0);
    EXPECT_EQ(cli({"-n", "12", "GET", "after"}), "v\n");

    // A key of another type.
    cli({"-n", "12", "RPUSH", "list", "a"});
    std::string read = "x";
    EXPECT_EQ(redis.getSomeStringVal("list", read), -1);
    EXPECT_EQ(read, "");

    // A server out of memory refuses writes.
    cli({"CONFIG", "SET", "maxmemory", "1"});
    // With a limit of one byte the server answers SET with an error. The limit is the server's own
    // setting and outlasts this connection, so it is lifted again (0 means none) before the next
    // writes.
    EXPECT_EQ(redis.setSomeStringVal("full", "v"), -1);
    cli({"CONFIG", "SET", "maxmemory", "0"});
    EXPECT_EQ(cli({"-n", "12", "EXISTS", "full"}), "0\n");

    // None of this broke the connection.
    EXPECT_TRUE(redis.isCtxReady());
    EXPECT_EQ(redis.setSomeStringVal("full", "v"), 0);
}

TEST_F(Redis, ServerDownAtStart)
{
    ASSERT_EQ(vc::ctl({"stop", "redis"}).status, 0);
    vc::LogCursor cursor;
    RedisOperator redis(6379, "127.0.0.1");
    EXPECT_FALSE(redis.isCtxReady());
    EXPECT_EQ(cursor.count("redis connect failed: Connection refused"), 1);

    // Once the server is back, the client still does not use it: there is no reconnection.
    ASSERT_EQ(vc::ctl({"start", "redis"}).status, 0);
    std::string read;
    EXPECT_EQ(redis.setIndex(12), -1);
    EXPECT_EQ(redis.setSomeStringVal("k", "v"), -1);
    EXPECT_EQ(redis.getSomeStringVal("k", read), -1);
    // One line for each of the three commands, still carrying the error of the failed connect.
    EXPECT_EQ(cursor.count("redis context is not ready, Connection refused!"), 3);
    EXPECT_EQ(cli({"-n", "12", "EXISTS", "k"}), "0\n");
}

TEST_F(Redis, ServerRestartedOrSilent)
{
    {
        RedisOperator redis(6379, "127.0.0.1");
        ASSERT_EQ(redis.setIndex(12), 0);
        ASSERT_EQ(vc::ctl({"restart", "redis"}).status, 0);
        vc::LogCursor cursor;
        // The restart closed the connection, but the client learns of it only by using it: this
        // first command passes the ready check and gets no reply. The next one is refused before
        // anything is sent, hence one log line of each kind.
        EXPECT_EQ(redis.setSomeStringVal("k", "v"), -1);
        EXPECT_EQ(cursor.count("redis reply is nullptr"), 1);
        EXPECT_FALSE(redis.isCtxReady());
        EXPECT_EQ(redis.setIndex(12), -1);
        EXPECT_EQ(cursor.count("redis context is not ready"), 1);
    }
    {
        // A server that stops answering: the command ends after the time-out.
        RedisOperator redis(6379, "127.0.0.1", 300);
        ASSERT_EQ(redis.setIndex(12), 0);
        int pid = redisPid();
        ASSERT_GT(pid, 0);
        // A stopped process keeps its sockets open, so nothing but the client's time-out of 300 ms
        // can end the command.
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        auto start = std::chrono::steady_clock::now();
        int rc = redis.setSomeStringVal("k", "v");
        auto took = std::chrono::steady_clock::now() - start;
        // The server is woken before the results are checked, so that a failed check does not
        // leave it stopped for later tests.
        kill(pid, SIGCONT);
        EXPECT_EQ(rc, -1);
        // 50 ms below the time-out, as slack for timer rounding.
        EXPECT_GE(took, 250ms);
        EXPECT_LT(took, 15000ms);  // it ends at all: a loaded machine may be slow to wake it
        EXPECT_FALSE(redis.isCtxReady());
    }
    {
        // The inner block destroys the client before the log is counted; the 12 in the line is the
        // database remembered from setIndex.
        vc::LogCursor cursor;
        { RedisOperator redis(6379, "127.0.0.1"); redis.setIndex(12); }
        EXPECT_EQ(cursor.count("will destruct redis operator 127.0.0.1:6379 dbzone:12"), 1);
    }
}

// Four threads share one client, each with a key of its own. Another thread may get in between a
// thread's SET and its GET, but it never writes that key, so a different value read back would
// mean replies went to the wrong caller.
TEST_F(Redis, CommandsFromSeveralThreadsTakeTurns)
{
    RedisOperator redis(6379, "127.0.0.1");
    ASSERT_EQ(redis.setIndex(12), 0);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // The values of the threads do not overlap: thread 0 writes 0 to 99, thread 3
                // writes 3000 to 3099. The last value left in k3 is therefore 3 * 1000 + 99 =
                // 3099.
                std::string key = "k" + std::to_string(t), value = std::to_string(t * 1000 + i), read;
                if (redis.setSomeStringVal(key, value) != 0 || redis.getSomeStringVal(key, read) != 0 || read != value)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(cli({"-n", "12", "GET", "k3"}), "3099\n");
}

}  // namespace
