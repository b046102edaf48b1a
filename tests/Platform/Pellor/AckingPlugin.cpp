// A plug-in program that does nothing but acknowledge: every plug-in specific message (the
// initial configuration and the commands after it) and every EEG block, whose samples it skips.
// The benchmarks stream to it so that what is measured is the hub's path and the viewer's side,
// not a calculation, including blocks above the framework's record limit of 10,000,000 bytes
// (256 channels at 2 kHz for ten seconds are 20,480,000). Started by the hub with the source and
// target identifiers as its arguments; it ends on the exit record or when standard input closes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char separator[] = ";-;";
// The end of a plug-in specific message record: its XML document and the field separator.
const char messageEnd[] = "</PluginSpecificMessage>;-;";

bool writeAll(const std::string &text)
{
    const char *p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0)
            return false;
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// The head of a data record at the front of text: "sendData", target, message, type, numdims,
// the dimensions and the byte count, each followed by the separator. False while incomplete.
bool parseHead(const std::string &text, std::string &messageID, long long &bytes, std::size_t &length)
{
    std::vector<std::string> fields;
    std::size_t position = 0;
    std::size_t wanted = 5;
    while (fields.size() < wanted) {
        const std::size_t end = text.find(separator, position);
        if (end == std::string::npos)
            return false;
        fields.push_back(text.substr(position, end - position));
        position = end + 3;
        if (fields.size() == 5)
            wanted = 6 + std::size_t(std::max(0, std::atoi(fields[4].c_str())));
    }
    messageID = fields[2];
    bytes = std::atoll(fields.back().c_str());
    length = position;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const std::string acknowledgementHead = std::string(argv[1]) + separator + argv[2] + separator;
    std::string pending;      // bytes of records not yet complete
    long long samplesLeft = 0;  // sample bytes of the current block still to come
    std::string messageID;
    std::vector<char> chunk(1 << 20);
    auto acknowledge = [&] {
        return writeAll(acknowledgementHead + messageID + separator + "sendDataAck" + separator);
    };
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (n <= 0)
            return 0;
        std::size_t offset = 0;
        if (samplesLeft > 0) {
            const long long taken = std::min<long long>(samplesLeft, n);
            samplesLeft -= taken;
            offset = std::size_t(taken);
            if (samplesLeft > 0)
                continue;
            if (!acknowledge())
                return 1;
        }
        pending.append(chunk.data() + offset, std::size_t(n) - offset);
        for (;;) {
            if (pending.find("exitPlugin") != std::string::npos)
                return 0;
            const std::size_t start = pending.find("sendData;-;");
            const std::size_t message = pending.find(messageEnd);
            if (message != std::string::npos && (start == std::string::npos || message < start)) {
                pending.erase(0, message + std::strlen(messageEnd));
                if (!writeAll(acknowledgementHead + "0" + separator + "pluginSpecificMessageAck" + separator))
                    return 1;
                continue;
            }
            std::size_t headLength = 0;
            long long bytes = 0;
            if (start == std::string::npos || !parseHead(pending.substr(start), messageID, bytes, headLength))
                break;
            const std::size_t samplesStart = start + headLength;
            const long long present = (long long)(pending.size() - samplesStart);
            if (present < bytes) {
                samplesLeft = bytes - present;
                pending.clear();
                break;
            }
            pending.erase(0, samplesStart + std::size_t(bytes));
            if (!acknowledge())
                return 1;
        }
    }
}
