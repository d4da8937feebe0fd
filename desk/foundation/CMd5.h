#pragma once
// MD5 message digests (RFC 1321) of memory, strings and files.
#include <QString>

#include <cstdint>
#include <string>

class CMd5 {
public:
    CMd5() = default;
    ~CMd5() = default;

    // Writes the first min(outputSize, 16) bytes of the digest of inputSize bytes.
    void GetMd5(const unsigned char *input, int inputSize, unsigned char *output, int outputSize);
    // Digest of the string's bytes as 32 lower-case hexadecimal digits.
    std::string GetMd5(const std::string &strData);
    // Digest of the file's content as 32 lower-case hexadecimal digits; empty when the file
    // cannot be opened or a read fails.
    QString GetFileMd5(const QString &strFile);

    static constexpr int kFileChunk = 102400;

private:
    struct MD5_CTX {
        uint32_t state[4];
        uint32_t count[2];
        unsigned char buffer[64];
    };
    static const unsigned char PADDING[64];

    static void MD5Init(MD5_CTX *context);
    static void MD5Update(MD5_CTX *context, const unsigned char *input, size_t inputLen);
    static void MD5Final(unsigned char digest[16], MD5_CTX *context);
    static void MD5Transform(uint32_t state[4], const unsigned char block[64]);
    static void Encode(unsigned char *output, const uint32_t *input, size_t len);
    static void Decode(uint32_t *output, const unsigned char *input, size_t len);
    static std::string toHex(const unsigned char digest[16]);
};
