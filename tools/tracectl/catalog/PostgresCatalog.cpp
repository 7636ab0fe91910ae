// The catalogue on a PostgreSQL server.
#include "CatalogStore.h"

namespace tracectl {

std::unique_ptr<C_CatalogStore> MakeCatalogPostgres() {
    return nullptr;
}

} // namespace tracectl
