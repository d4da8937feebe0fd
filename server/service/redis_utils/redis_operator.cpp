/*
 * Sends select, SET and GET to a redis server over one hiredis connection and turns each reply
 * into 0 or -1. The constructor opens the connection; each command then takes the mutex, refuses
 * when the context is null or carries an error, sends, and frees the reply on leaving. The mutex
 * is needed because two threads may not use one hiredis context at once. It covers a single
 * command only: the selected database belongs to the connection, so one caller's setIndex also
 * decides where another caller's next SET or GET goes.
 */
#include "redis_operator.h"

#include <sys/time.h>

#include <hiredis/hiredis.h>

#include "jungleLog.h"

int l_isDebug_redis = 0;

namespace {

// Splits milliseconds into whole seconds and the rest in microseconds: 1500 becomes 1 s and 500000
// us.
timeval toTimeval(int ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

// Frees a reply when it goes out of scope.
struct ReplyHolder {
    redisReply* reply;
    ~ReplyHolder()
    {
        if (reply)
            freeReplyObject(reply);
    }
};

// Copies by the reply's length, so a value with zero bytes inside stays whole. A nil reply has no
// text and gives an empty string.
std::string replyText(const redisReply* reply)
{
    return reply->str ? std::string(reply->str, reply->len) : std::string();
}

}  // namespace

RedisOperator& RedisOperator::instance()
{
    static RedisOperator client(6379, "127.0.0.1");
    return client;
}

RedisOperator::RedisOperator(uint16_t port, const std::string& ip, int timeoutMs)
    : m_redisServerPort(port), m_redisServerIP(ip)
{
    const timeval tv = toTimeval(timeoutMs);
    ctx = redisConnectWithTimeout(m_redisServerIP.c_str(), m_redisServerPort, tv);
    if (!ctx || ctx->err) {
        // A context with an error is kept: it reports why the client is not ready.
        LOGE("redis connect failed: %s", ctxErrStr().c_str());
        return;
    }
    redisSetTimeout(ctx, tv);
    LOGI("create redis operator %s:%u done!", m_redisServerIP.c_str(), static_cast<unsigned>(m_redisServerPort));
}

RedisOperator::~RedisOperator()
{
    LOGI("will destruct redis operator %s:%u dbzone:%d", m_redisServerIP.c_str(),
         static_cast<unsigned>(m_redisServerPort), m_dbIndex);
    if (ctx)
        redisFree(ctx);
}

bool RedisOperator::isCtxReady() const
{
    return ctx && ctx->err == 0;
}

std::string RedisOperator::ctxErrStr() const
{
    return ctx ? std::string(ctx->errstr) : std::string("ctx is null");
}

int RedisOperator::setIndex(int dbIndex)
{
    std::lock_guard<std::mutex> lock(m_redisMutex);
    if (!isCtxReady()) {
        LOGE("redis context is not ready, %s!", ctxErrStr().c_str());
        return -1;
    }
    CalcTime timer("redis select", l_isDebug_redis);
    // A null reply means the connection itself failed or timed out. hiredis then leaves the error
    // in ctx, so later commands stop at the isCtxReady check.
    ReplyHolder holder{static_cast<redisReply*>(redisCommand(ctx, "select %d", dbIndex))};
    if (!holder.reply) {
        LOGE("redis reply is nullptr, %s!", ctxErrStr().c_str());
        return -1;
    }
    if (l_isDebug_redis)
        LOGD("redis select %d reply: %s", dbIndex, replyText(holder.reply).c_str());
    // On an error reply the connection stays in the database it was in.
    if (holder.reply->type == REDIS_REPLY_ERROR) {
        LOGE("redis select %d failed: %s", dbIndex, replyText(holder.reply).c_str());
        return -1;
    }
    m_dbIndex = dbIndex;
    return 0;
}

int RedisOperator::setSomeStringVal(const std::string& key, const std::string& val)
{
    std::lock_guard<std::mutex> lock(m_redisMutex);
    if (!isCtxReady()) {
        LOGE("redis context is not ready, %s!", ctxErrStr().c_str());
        return -1;
    }
    CalcTime timer("redis set", l_isDebug_redis);
    // hiredis splits the format, not the arguments, so spaces and quotes in val stay part of one
    // argument. %s reads up to the first zero byte.
    ReplyHolder holder{static_cast<redisReply*>(redisCommand(ctx, "SET %s %s", key.c_str(), val.c_str()))};
    if (!holder.reply) {
        LOGE("redis reply is nullptr, %s!", ctxErrStr().c_str());
        return -1;
    }
    const std::string text = replyText(holder.reply);
    if (l_isDebug_redis)
        LOGD("redis SET %s reply: %s", key.c_str(), text.c_str());
    return text == "OK" && holder.reply->type != REDIS_REPLY_ERROR ? 0 : -1;
}

int RedisOperator::getSomeStringVal(const std::string& key, std::string& val)
{
    std::lock_guard<std::mutex> lock(m_redisMutex);
    if (!isCtxReady()) {
        LOGE("redis context is not ready, %s!", ctxErrStr().c_str());
        return -1;
    }
    CalcTime timer("redis get", l_isDebug_redis);
    ReplyHolder holder{static_cast<redisReply*>(redisCommand(ctx, "GET %s", key.c_str()))};
    if (!holder.reply) {
        LOGE("redis reply is nullptr, %s!", ctxErrStr().c_str());
        return -1;
    }
    if (l_isDebug_redis)
        LOGD("redis GET %s reply: %s", key.c_str(), replyText(holder.reply).c_str());
    if (holder.reply->type == REDIS_REPLY_ERROR) {
        LOGE("redis GET %s failed: %s", key.c_str(), replyText(holder.reply).c_str());
        // Only an error reply empties val; the earlier returns of -1 leave it as the caller passed
        // it.
        val.clear();
        return -1;
    }
    // A missing key and a stored empty string both give 0 with an empty val, so callers cannot
    // tell them apart.
    val = holder.reply->type == REDIS_REPLY_NIL ? std::string() : replyText(holder.reply);
    return 0;
}
