#pragma once
// Log streams of PraxaDesk: every line carries the source file, the line and the plain
// function name, items are written without blanks between them and texts without quotes.
#include <QDebug>

#define LOG_DEBUG() QMessageLogger(__FILE__, __LINE__, __func__).debug().noquote().nospace()
#define LOG_INFO() QMessageLogger(__FILE__, __LINE__, __func__).info().noquote().nospace()
#define LOG_WARN() QMessageLogger(__FILE__, __LINE__, __func__).warning().noquote().nospace()
#define LOG_ERROR() QMessageLogger(__FILE__, __LINE__, __func__).critical().noquote().nospace()
