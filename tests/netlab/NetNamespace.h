#pragma once

#include <string>
#include <vector>

// A named network namespace (`ip netns`), its loopback up. The destructor ends what still runs
// inside it and removes it, with every interface it holds.
class NetNamespace {
public:
    // Throws std::runtime_error when it cannot be made.
    explicit NetNamespace(std::string name);
    ~NetNamespace();

    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    const std::string& name() const { return name_; }
    // Where `ip netns` keeps it, for setns().
    std::string path() const;

    // `ip -n NAME ARGS...`.
    void ip(const std::vector<std::string>& arguments) const;
    // Runs a command inside it (`ip netns exec`) and gives what it printed.
    std::string exec(const std::vector<std::string>& command, const std::string& input = {}) const;
    // Loads an nftables script into it; gives what nft echoed.
    std::string nft(const std::string& script) const;

    // Ends every process inside the namespace of that name and removes it; false when it was not
    // there (any more).
    static bool remove(const std::string& name);

private:
    std::string name_;
};
