#pragma once
// The stream layer's input creator of socket actions. It is offered from the moment the first HTTP
// server is made until the stream layer unloads; every socket-action input made meanwhile gets an
// action of its own, owned by the creator (values refer to actions without owning them).
#include <Driftel/VInputCreator.hpp>
#include <Flovane/VSocketAction.hpp>
#include <qtarn/Export.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Wizt {

class QTARN_API VSocketActionCreator : public VInputCreator<VSocketAction> {
public:
    VSocketActionCreator();
    ~VSocketActionCreator() override;

    void* create() const override;
    // How many actions it made.
    std::size_t made() const;

    // The stream layer's own creator, made and offered on first use.
    static const VSocketActionCreator& offered();

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::unique_ptr<VSocketAction>> actions_;
};

} // namespace Wizt
