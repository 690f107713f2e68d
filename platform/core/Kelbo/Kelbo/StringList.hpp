#pragma once
// The framework's counted list of texts: file names for converters, module-set names for the
// module loader.
#include <objectmodel/Reference.hpp>
#include <qtarn/Export.hpp>

#include <initializer_list>
#include <list>
#include <string>

namespace Kelbo {

class QTARN_API StringList : public ReferenceBase<StringList> {
public:
    using const_iterator = std::list<std::string>::const_iterator;

    StringList();
    // The first text and then every further one, in the order given.
    template <class... More> explicit StringList(const std::string& first, const More&... more) : StringList()
    {
        append(first);
        (append(std::string(more)), ...);
    }
    ~StringList() override;

    void append(const std::string& text) { texts_.push_back(text); }
    const std::list<std::string>& texts() const noexcept { return texts_; }
    std::size_t size() const noexcept { return texts_.size(); }
    bool empty() const noexcept { return texts_.empty(); }
    const_iterator begin() const noexcept { return texts_.begin(); }
    const_iterator end() const noexcept { return texts_.end(); }

private:
    std::list<std::string> texts_;
};

using StringListPtr = StrongPtr<StringList, StringList>;

} // namespace Kelbo
