// The rules every exported function shares: the active-device check, the
// switch on the active device's product family, the unsupported result, and
// no exception ever leaving the library.
#pragma once

#include "core/state.h"

#include <type_traits>
#include <utility>

namespace kaveno {

// Stands for a family that a function does not serve.
struct Unserved {};
inline constexpr Unserved unserved{};

namespace detail {

template <typename R, typename Branch>
R runBranch(Branch&& branch) {
    if constexpr (std::is_same_v<std::decay_t<Branch>, Unserved>) {
        return static_cast<R>(iUnsupportedProductErr);
    } else {
        return static_cast<R>(branch());
    }
}

}  // namespace detail

// Checks the active device and calls the branch of its family. With no valid
// active device, or a family given as `unserved`, the result is
// iUnsupportedProductErr (widened to R). An exception inside a branch yields
// `failure`.
template <typename R, typename KaVeno, typename LuMaro = Unserved, typename PeKudo = Unserved>
R dispatchFamily(R failure, KaVeno&& kavenoBranch, LuMaro&& lumaroBranch = Unserved{},
                 PeKudo&& pekudoBranch = Unserved{}) noexcept {
    LogBatch batch;
    try {
        if (!hasActiveDevice()) return static_cast<R>(iUnsupportedProductErr);
        switch (activeEntry().iProduct) {
            case KAVENO_PRODUCT_KAVENO:
                return detail::runBranch<R>(std::forward<KaVeno>(kavenoBranch));
            case KAVENO_PRODUCT_LUMARO:
                return detail::runBranch<R>(std::forward<LuMaro>(lumaroBranch));
            case KAVENO_PRODUCT_PEKUDO:
                return detail::runBranch<R>(std::forward<PeKudo>(pekudoBranch));
            default: return static_cast<R>(iUnsupportedProductErr);
        }
    } catch (...) {
        return failure;
    }
}

}  // namespace kaveno
