// The service's client of the controller's redis server: select, set and get over one
// synchronous connection that lives as long as the process. There is no reconnection: once
// the connection has failed, every command fails at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct redisContext;

// Non-zero: every command also logs its reply and its duration.
extern int l_isDebug_redis;

class RedisOperator {
public:
    // The process-wide client of 127.0.0.1:6379, connected on the first call.
    static RedisOperator& instance();

    // Connects with timeoutMs for the connection and for every command.
    RedisOperator(uint16_t port, const std::string& ip, int timeoutMs = 1500);
    ~RedisOperator();
    RedisOperator(const RedisOperator&) = delete;
    RedisOperator& operator=(const RedisOperator&) = delete;

    bool isCtxReady() const;
    std::string ctxErrStr() const;

    // 0 when the server selected the database, -1 otherwise (an error reply included).
    int setIndex(int dbIndex);
    // 0 when the server answered "OK", -1 otherwise.
    int setSomeStringVal(const std::string& key, const std::string& val);
    // 0 when the server answered with a value (val holds it) or nil (val empty); -1 otherwise,
    // an error reply included.
    int getSomeStringVal(const std::string& key, std::string& val);

private:
    uint16_t m_redisServerPort;
    std::string m_redisServerIP;
    redisContext* ctx = nullptr;
    std::mutex m_redisMutex;
    int m_dbIndex = 0;
};
