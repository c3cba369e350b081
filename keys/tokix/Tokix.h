// One USB-key device kind (vendor and product id): loads that vendor's SKF
// library and forwards every SKF and vendor call to the entry of the same name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "skf.h"

#define TOKIX_NO_LIBRARY 0xE0000002u // no device library is loaded
#define TOKIX_NO_ENTRY 0xE0000003u   // the device library lacks the entry

class __attribute__((visibility("default"))) Tokix {
public:
    Tokix(uint32_t vendorId, uint32_t productId);
    ~Tokix();
    Tokix(const Tokix &) = delete;
    Tokix &operator=(const Tokix &) = delete;

    // The shared instance for the pair, made (and its library loaded) on first
    // request; null when it cannot be made (memory ran out), which callers
    // treat like a missing device library. Never throws.
    static std::shared_ptr<Tokix> GetTokixInstance(uint32_t vendorId, uint32_t productId);

    // Folder the device libraries are loaded from by instances made afterwards.
    // Empty (the default): the environment variable QEL_SKF_LIBRARY_DIR, else the
    // program's own folder, then the system search path. Never throws: when
    // memory runs out the folder stays as it was.
    static void SetLibraryFolder(const std::string &folder);

    int CanBeInteractive() const;
    uint32_t GetVendorID() const;
    uint32_t GetProductID() const;

#define TOKIX_DECLARE(name, params, args) ULONG name params;
    QEL_SKF_FUNCTIONS(TOKIX_DECLARE)
#undef TOKIX_DECLARE

private:
    void InitTokix(uint32_t vendorId, uint32_t productId);

    uint32_t m_vendorId;
    uint32_t m_productId;
    std::string m_libraryName;
    int m_interactive;
    // Shared so that a call in progress keeps the library mapped after the
    // instance lets go of it (a device-event wait may block for long).
    std::shared_ptr<void> m_library;

    static std::mutex m_TokixVecLock;
    static std::vector<std::shared_ptr<Tokix>> m_TokixVec;
};
