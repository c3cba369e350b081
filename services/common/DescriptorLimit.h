// The process's limit of open descriptors, which bounds how many
// connections a service can hold.
#ifndef QEL_SERVICES_DESCRIPTOR_LIMIT_H
#define QEL_SERVICES_DESCRIPTOR_LIMIT_H

#include <cstddef>

namespace qel::services {

// Raises the soft limit to the hard one, so that the connection caps, not
// the descriptor limit, decide who is served. The limit in force after.
size_t raise_descriptor_limit();

// How many connections the limit in force leaves room for, beside the
// descriptors of documents, files and logs.
size_t descriptors_for_connections();

} // namespace qel::services

#endif
