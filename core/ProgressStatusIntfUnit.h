// How a long operation reports its progress to a window and keeps the program's windows
// alive meanwhile. The module export drives it; windows implement it.
//
// The operations' order is part of the exported interface (code outside the program may
// hand the module export a progress object of its own): the three basic object
// operations first, then SetParams, SetStatus, ProcessMessages, RefreshStatus, and for
// IProgressStatusText SetStatusText. No virtual destructor, since it would take slots of
// that order; a holder never deletes through these interfaces.
#pragma once

#include <cstdint>
#include <string>

// The basic object operations. A window answers AddRef and Release with -1 and counts
// nothing: its creator governs its life.
class IKavloUnknown {
public:
    virtual std::int32_t QueryInterface(const void* iid, void** object) = 0;
    virtual std::int32_t AddRef() = 0;
    virtual std::int32_t Release() = 0;

protected:
    ~IKavloUnknown() = default;
};

class IProgressStatus : public IKavloUnknown {
public:
    // The range becomes Min..Max and the position Position.
    virtual void SetParams(std::int32_t Position, std::int32_t Min, std::int32_t Max) = 0;
    virtual void SetStatus(std::int32_t Position) = 0;
    // Handles every pending window message, returning when none is left.
    virtual void ProcessMessages() = 0;
    // Repaints the display at once.
    virtual void RefreshStatus() = 0;

protected:
    ~IProgressStatus() = default;
};

class IProgressStatusText : public IProgressStatus {
public:
    virtual void SetStatusText(const std::string& Text) = 0;

protected:
    ~IProgressStatusText() = default;
};

// The basic operations as every implementing window answers them.
template <typename Interface> class TUncountedInterface : public Interface {
public:
    std::int32_t QueryInterface(const void*, void** object) override {
        if (object)
            *object = nullptr;
        return kNoInterface;
    }
    std::int32_t AddRef() override { return -1; }
    std::int32_t Release() override { return -1; }

    static constexpr std::int32_t kNoInterface = static_cast<std::int32_t>(0x80004002u);

protected:
    ~TUncountedInterface() = default;
};
