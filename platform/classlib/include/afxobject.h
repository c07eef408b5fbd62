// The class library's root class and its run-time class records. Header-only, so that the
// pointer arrays and exceptions built on it need nothing else of the library.
#pragma once

#include <windows.h>

#include <cstring>

class CObject;
class CArchive;

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // True when this class is the given one or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const
    {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base) return TRUE;
        return FALSE;
    }
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// In the class declaration.
#define DECLARE_DYNAMIC(class_name)               \
public:                                           \
    static const CRuntimeClass class##class_name; \
    const CRuntimeClass* GetRuntimeClass() const override;

// In the class's source file.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                              \
    const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), 0xFFFF, \
                                                         nullptr, RUNTIME_CLASS(base_class_name)};                  \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

// For a class defined wholly in a header: the record and the query are inline.
#define KST_IMPLEMENT_DYNAMIC_INLINE(class_name, base_class_name)                                                  \
    inline const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), \
                                                                0xFFFF, nullptr, RUNTIME_CLASS(base_class_name)};  \
    inline const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
public:
    virtual const CRuntimeClass* GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}

    BOOL IsKindOf(const CRuntimeClass* pClass) const { return GetRuntimeClass()->IsDerivedFrom(pClass); }
    BOOL IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

    static inline const CRuntimeClass classCObject = {"CObject", static_cast<int>(sizeof(void*)), 0xFFFF, nullptr,
                                                      nullptr};

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// ---- diagnostics ----------------------------------------------------------------------------
// As in the library's release builds: ASSERT and TRACE compile to nothing, VERIFY still
// evaluates its expression. A build with _DEBUG stops at a failed check instead.
#ifdef _DEBUG
#include <cstdio>
#include <cstdlib>
[[noreturn]] inline void AfxAssertFailedLine(LPCSTR file, int line)
{
    std::fprintf(stderr, "%s(%d): assertion failed\n", file, line);
    std::abort();
}
#define ASSERT(f) ((f) ? static_cast<void>(0) : AfxAssertFailedLine(__FILE__, __LINE__))
#define VERIFY(f) ASSERT(f)
#else
#define ASSERT(f) static_cast<void>(0)
#define VERIFY(f) static_cast<void>(f)
#endif
#define TRACE(...) static_cast<void>(0)
