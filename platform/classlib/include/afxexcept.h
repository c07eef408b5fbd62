// Class-library exceptions: the base class and the invalid-argument exception that the
// collections raise for a position outside the array.
//
// Exceptions are thrown as pointers to heap objects (`throw new CInvalidArgException`, or
// AfxThrowInvalidArgException()). The handler that catches one calls Delete() when it is done.
#pragma once

#include <windows.h>

#include <afxobject.h>

#include <cstdio>
#include <cstring>

class CException : public CObject {
    DECLARE_DYNAMIC(CException)

public:
    explicit CException(BOOL bAutoDelete = TRUE) : m_bAutoDelete(bAutoDelete) {}
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;
    virtual ~CException() = default;

    // Frees the exception object if it was allocated for this throw.
    void Delete()
    {
        if (m_bAutoDelete) delete this;
    }

    // Copies the exception's message (zero-terminated, cut to nMaxError - 1 characters) into
    // lpszError. Returns FALSE when the exception has no message.
    virtual BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const
    {
        if (pnHelpContext) *pnHelpContext = 0;
        if (lpszError && nMaxError) lpszError[0] = '\0';
        return FALSE;
    }

protected:
    // Helper for derived classes: copies text into a caller buffer of nMaxError bytes.
    static BOOL CopyMessage(const char* text, LPSTR lpszError, UINT nMaxError)
    {
        if (!lpszError || nMaxError == 0) return FALSE;
        std::snprintf(lpszError, nMaxError, "%s", text);
        return TRUE;
    }

    BOOL m_bAutoDelete;
};

class CInvalidArgException : public CException {
    DECLARE_DYNAMIC(CInvalidArgException)

public:
    explicit CInvalidArgException(BOOL bAutoDelete = TRUE) : CException(bAutoDelete) {}

    BOOL GetErrorMessage(LPSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override
    {
        if (pnHelpContext) *pnHelpContext = 0;
        return CopyMessage(Message(), lpszError, nMaxError);
    }

    // The text the framework shows when the exception reaches a window procedure.
    static const char* Message() { return "An invalid argument was encountered."; }
};

KST_IMPLEMENT_DYNAMIC_INLINE(CException, CObject)
KST_IMPLEMENT_DYNAMIC_INLINE(CInvalidArgException, CException)

// Raises the invalid-argument exception; does not return.
[[noreturn]] inline void AfxThrowInvalidArgException() { throw new CInvalidArgException(TRUE); }
