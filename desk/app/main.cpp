#include "CMSExceptionHandler.h"
#include "DeskStartup.h"

int main(int argc, char **argv)
{
    (void)g_MSExceptionHandler.reportFile(); // crash reports from the first instruction on
    return qMain(argc, argv);
}
