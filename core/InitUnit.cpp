#include "InitUnit.h"

#include <cstring>

static_assert(GetLevelCount(4) == 1 && GetLevelCount(6) == 1 && GetLevelCount(0) == 2);

namespace {

TCommand makeMailbox() {
    TCommand command;
    command.Code = 0;
    command.Param1 = {false, 0, {}};
    command.Param2 = {true, 0, {}};
    return command;
}

// Copies up to the string's length or its first NUL, then a NUL; gives the full length.
std::int32_t copyOut(const std::string& text, char* buffer) {
    if (buffer) {
        const std::size_t n = std::strlen(text.c_str());
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<std::int32_t>(text.size());
}

std::int32_t copyParam(const TCommandParam& param, char* buffer) {
    static const std::string kEmpty;
    return copyOut(param.IsString ? param.StrValue : kEmpty, buffer);
}

} // namespace

// Set up before any other static object of the program, freed after all of them.
__attribute__((init_priority(101))) TCommand CommandMailbox = makeMailbox();

std::int32_t GetCommand(char* Buffer, std::int32_t* TextLength, std::int32_t* CommandCode) {
    const std::int32_t code = CommandMailbox.Code;
    if (CommandCode)
        *CommandCode = code;
    if (code == 0)
        return 0;
    const std::int32_t length = copyOut(CommandMailbox.Text, Buffer);
    if (TextLength)
        *TextLength = length;
    CommandMailbox.Code = 0;
    return -1;
}

void GetCommandParam1Int(std::int32_t* Value) {
    if (Value)
        *Value = CommandMailbox.Param1.IntValue;
}

std::int32_t GetCommandParam1String(char* Buffer) { return copyParam(CommandMailbox.Param1, Buffer); }

void GetCommandParam2Int(std::int32_t* Value) {
    if (Value)
        *Value = CommandMailbox.Param2.IntValue;
}

std::int32_t GetCommandParam2String(char* Buffer) { return copyParam(CommandMailbox.Param2, Buffer); }
