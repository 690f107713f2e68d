#pragma once
// The chain of typed chunk levels of an element type. A chunk of T is also a typed chunk of
// ChunkParent<T>::type, of that type's parent, and so on down to the root type, whose parent is
// void. Element types name their parent by specialising this template beside their definition.

namespace Kelbo {

template <class T> struct ChunkParent {
    using type = void;
};

} // namespace Kelbo
