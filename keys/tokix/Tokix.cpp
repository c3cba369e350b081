/*
 * Keeps a process-wide registry with one Tokix per vendor and product pair, made under
 * m_TokixVecLock on first request and never removed, so every caller shares the instance and its
 * library. The constructor looks the pair up in the device-kind table. An unknown pair or a failed
 * load leaves the library null and stays cached, so a library folder set later does not retry it.
 */
#include "Tokix.h"

#include "DeviceKindTable.h"
#include "platform/barrier/exception_barrier.h"
#include "LibraryLoader.h"

std::mutex Tokix::m_TokixVecLock;
std::vector<std::shared_ptr<Tokix>> Tokix::m_TokixVec;

Tokix::Tokix(uint32_t vendorId, uint32_t productId) : m_vendorId(vendorId), m_productId(productId), m_interactive(0)
{
    InitTokix(vendorId, productId);
}

Tokix::~Tokix() = default;

void Tokix::InitTokix(uint32_t vendorId, uint32_t productId)
{
    const qel::tokix::DeviceKind *kind = qel::tokix::FindDeviceKind(vendorId, productId);
    if (!kind)
        return;
    m_libraryName = kind->libraryName;
    m_interactive = kind->interactive;
    m_library = qel::tokix::LoadDeviceLibrary(m_libraryName);
}

std::shared_ptr<Tokix> Tokix::GetTokixInstance(uint32_t vendorId, uint32_t productId)
{
    return qel::RunGuarded(
        [&] {
            std::lock_guard<std::mutex> guard(m_TokixVecLock);
            for (const std::shared_ptr<Tokix> &instance : m_TokixVec)
                if (instance->m_vendorId == vendorId && instance->m_productId == productId)
                    return instance;
            // The new instance is built, and its library loaded, while the lock is held, so
            // concurrent first requests for any pair wait for that load.
            m_TokixVec.push_back(std::make_shared<Tokix>(vendorId, productId));
            return m_TokixVec.back();
        },
        [](qel::Fault) noexcept { return std::shared_ptr<Tokix>(); });
}

void Tokix::SetLibraryFolder(const std::string &folder)
{
    qel::RunGuarded([&] { qel::tokix::SetDeviceLibraryFolder(folder); }, [](qel::Fault) noexcept {});
}

int Tokix::CanBeInteractive() const
{
    return m_interactive;
}

uint32_t Tokix::GetVendorID() const
{
    return m_vendorId;
}

uint32_t Tokix::GetProductID() const
{
    return m_productId;
}
