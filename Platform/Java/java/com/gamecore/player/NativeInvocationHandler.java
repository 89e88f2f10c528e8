package com.gamecore.player;

import java.lang.ref.Cleaner;
import java.lang.reflect.InvocationHandler;
import java.lang.reflect.Method;

/**
 * Forwards every call on a java.lang.reflect.Proxy to a native object. The
 * native object stays alive while this handler is reachable; when the Java
 * side drops the proxy, the cleaner releases it.
 */
public final class NativeInvocationHandler implements InvocationHandler {
    private static final Cleaner CLEANER = Cleaner.create();

    private final long handle;

    private NativeInvocationHandler(long handle) {
        this.handle = handle;
        CLEANER.register(this, new Release(handle));
    }

    @Override
    public Object invoke(Object proxy, Method method, Object[] args) throws Throwable {
        return invokeNative(handle, proxy, method.getName(), args);
    }

    /** The clean-up action: holds only the handle, never the handler. */
    private static final class Release implements Runnable {
        private final long handle;

        Release(long handle) { this.handle = handle; }

        @Override
        public void run() { releaseNative(handle); }
    }

    private static native Object invokeNative(long handle, Object proxy, String method, Object[] args);

    private static native void releaseNative(long handle);
}
