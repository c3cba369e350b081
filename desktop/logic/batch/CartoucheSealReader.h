// The seal of a stored signature as the template writer needs it, read by
// Cartouche without any check.
#ifndef QEL_DESKTOP_CARTOUCHE_SEAL_READER_H
#define QEL_DESKTOP_CARTOUCHE_SEAL_READER_H

#include "TemplateBuilder.h"

namespace qel::desktop {

class CartoucheSealReader : public SealRecordReader {
public:
    std::optional<SealRecord> Read(const unsigned char *signature, size_t length) override;
};

} // namespace qel::desktop

#endif
