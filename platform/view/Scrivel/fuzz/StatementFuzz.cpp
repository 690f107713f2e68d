// Arbitrary bytes as one statement: no crash, no leak, no exception.
#include "FuzzNetwork.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const scrivelfuzz::Round round;
    std::string sharedText;
    const std::map<std::string, std::string> sharedMap;
    const Kelbo::StrongPtr<Wizt::ScrivelParser, Kelbo::InterfaceBase> parser(new Wizt::ScrivelParser(
        "fuzz.vis", std::string(reinterpret_cast<const char*>(data), size), 1, sharedText, sharedMap));
    parser->exec();
    return 0;
}
