/*
 * Holds one process-wide pointer to an installed CZipExtras, not owned here. Install replaces it,
 * null included, and Required throws the caller's code when none is set.
 */
#include "zip/ZipExtras.h"

#include "zip/ZipException.h"

namespace {

const CZipExtras* g_installed = nullptr;

}  // namespace

const CZipExtras* CZipExtras::Installed()
{
    return g_installed;
}

const CZipExtras& CZipExtras::Required(int code, const std::string& archivePath)
{
    if (!g_installed)
        ZipThrow(code, archivePath);
    return *g_installed;
}

void CZipExtras::Install(const CZipExtras* extras)
{
    g_installed = extras;
}
