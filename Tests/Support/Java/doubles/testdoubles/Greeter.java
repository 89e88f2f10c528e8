package testdoubles;

/** An interface that native proxies implement in the tests. */
public interface Greeter {
    String greet(String who);
}
