// The barrier between C++ code and what must not see its exceptions: the C
// callers of our libraries' exported functions, and the body of a thread.
// Whatever the guarded body throws (allocation failure, a thread that cannot
// be made, a container's error) becomes a failure answer, recorded through
// the caller's own fault handler, which also gives the failure answer. Nothing unwinds past the barrier except a
// thread's cancellation, which must go on.
#ifndef QEL_EXCEPTION_BARRIER_H
#define QEL_EXCEPTION_BARRIER_H

#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>

namespace qel {

enum class Fault
{
	OutOfMemory,
	Other,
};

// body(), or onFault(fault) when body throws. onFault gives the failure
// answer and must not throw: it runs where allocating may already have failed.
template <class Body, class OnFault>
auto RunGuarded(Body &&body, OnFault &&onFault) -> decltype(body())
{
	static_assert(std::is_nothrow_invocable_v<OnFault, Fault>, "a fault handler must not throw");
	try
	{
		return body();
	} catch (abi::__forced_unwind &)
	{
		throw;
	} catch (const std::bad_alloc &)
	{
		return onFault(Fault::OutOfMemory);
	} catch (...)
	{
		return onFault(Fault::Other);
	}
}

// body(), or failure when body throws: the barrier of a function whose
// failure answer is one value (a null pointer, 0, -1).
template <class Body, class Answer>
auto RunGuardedOr(Answer failure, Body &&body) -> decltype(body())
{
	using Result = decltype(body());
	static_assert(std::is_nothrow_convertible_v<Answer, Result>, "the failure answer must not throw");
	return RunGuarded(body, [failure](Fault) noexcept -> Result { return failure; });
}

} // namespace qel

#endif
