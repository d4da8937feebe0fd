// A library that loads like ZLibWrap but lacks its function (tests of the missing function).
extern "C" __attribute__((visibility("default"))) int ZWZipList(const char *, const char *) { return 0; }
